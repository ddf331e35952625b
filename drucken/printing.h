// What the parts of DRUCKEN share: the customer data, the printer channels,
// the date and time texts and the blank lines on the paper printer.
#pragma once

#include <string_view>

#include "dos/files.h"
#include "dos/text.h"
#include "drucken/drucken.h"

namespace drucken {

// The sixteen lines of ZORVA.KUN, numbered 1 to 16 (0 unused).
inline constexpr int kCustomerLineCount = 16;
extern dos::String CustomerLines[kCustomerLineCount + 1];

// LPT1. The label printer is LPT2 in the two-printer edition and the very
// same channel as the paper in the single-printer edition.
extern dos::TextFile PaperPrinter;
extern dos::TextFile& LabelPrinter;

// The last key read (single-printer edition: label and paper prompts).
extern char LastKey;

// n blanks as one piece of text (n from 0 to 255).
std::string_view Blanks(int n);

// c n times (n from 0 to 255).
dos::String Repeated(char c, int n);

// D.M.YYYY and H:MM:SS of the clock, and of given values.
dos::String DateText();
dos::String TimeText();
dos::String DateTextOf(int year, int month, int day);
dos::String TimeTextOf(int hour, int min, int sec);

// count empty lines on the paper printer; nothing for count <= 0.
void BlankLines(int count);

void WaitForPrinters();
void ReadCustomerFile();

// labels.cpp
void TestLabels();
void PrintLabels();

// delivery_note.cpp
// The quantity as typed, as a whole number: leading blanks skipped, an
// optional sign; anything else (or a number out of range) is 0.
long QuantityValue(std::string_view text);
// The line appended to ZORVA.LS: quantity right-aligned in two characters,
// a blank, the designation.
dos::String PositionLine(std::string_view quantity, std::string_view designation);
void EnterManualPositions();
void PrintDeliveryNote();

// customer_sheet.cpp
void PrintCustomerSheet();

}  // namespace drucken
