// Whole runs of DRUCKEN (the edition of this binary) on fixture hand-over
// files, under a fixed clock, comparing every printer byte.

#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/text.h"
#include "drucken/drucken.h"
#include "run_fixture.h"
#include "support/host_files.h"

namespace {

using drucken::kTwoPrinters;
using drucken_test::Installation;
using drucken_test::RunResult;
namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) { return testsupport::ReadHostFile(path); }

// Expected bytes are compared one by one with the printer stream, so umlauts and box characters
// written as UTF-8 here must first become their single CP437 bytes; "ö", two bytes in this source,
// becomes \x94.
std::string Cp(std::string_view utf8) { return dos::FromUtf8(utf8); }
// The count must not be negative: the cast would turn -1 into a huge size and the string
// constructor would throw.
std::string B(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string Rep(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }
const std::string kCrLf = "\r\n";
// Built from a count and a character because std::string("\0") would stop at the NUL and be empty.
const std::string kNul(1, '\0');
const std::string kFf = "\f";
// Three bytes: 27, 'C' and 8. The escapes are octal because they end after three digits; a hex
// escape "\x1BC" would swallow the C as a further digit.
const std::string kLabelLength = "\033C\010";
// Also three bytes, the last being 'H', which is 72. The test for missing files cuts the stream 3
// bytes after the start of this sequence, so a change in its length must be made there too.
const std::string kPaperLength = "\033CH";

// The clock of every run: 5 March 2026, 8:04:06.
const std::string kDate = "5.3.2026";
// Hour without a leading zero. This and the date must match the default `when` of
// Installation::Run, "2026-03-05 08:04:06"; changing one alone breaks the runs that print them.
const std::string kTime = "8:04:06";

// Index 0 stays empty so that an index equals the line number in ZORVA.KUN.
struct Customer {
  std::string line[17];  // 1..16, CP437
};

// The first table entry is a placeholder that keeps the values at indexes 1 to 16. Several contain
// umlauts or "ß", so that the runs also cover characters above 127.
Customer MusterCustomer() {
  Customer c;
  const char* utf8[17] = {"",
                          "123456",
                          "Herrn",
                          "Max Müller",
                          "Büro & Söhne GmbH",
                          "Hauptstraße 5",
                          "70173 Stuttgart",
                          "0711/123456",
                          "0711/123457",
                          "3.5",
                          "A",
                          "HP LaserJet",
                          "Scanner",
                          "COM1",
                          "COM2",
                          "Auftrag 4711",
                          "Schmidt"};
  for (int i = 1; i <= 16; ++i) c.line[i] = Cp(utf8[i]);
  return c;
}

// An empty value still writes its CR LF, so the values after it keep their line numbers.
std::string KunFile(const Customer& c) {
  std::string s;
  for (int i = 1; i <= 16; ++i) s += c.line[i] + kCrLf;
  return s;
}

// Ends the last line with CR LF too, and gives an empty string for no lines. It builds both the
// hand-over files and the expected print, where text without a line end has to be appended outside
// it.
std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + kCrLf;
  return s;
}

// Padded with blanks to 12 characters. The padding is part of the expected print, on the disk
// label and in the heading of the file list.
const std::string kGroup1 = "BUCHHALTUNG ";
const std::string kGroup2 = "LOHN        ";
// Records of three lines: group, disk, and the closing that ends the label. Namespace constants in
// one file are initialised from top to bottom, so kFf and the group names must stay above this
// one.
const std::vector<std::string> kEtiLines = {kGroup1, "Diskette 1 von 2", kFf,
                                            kGroup1, "Diskette 2 von 2", kFf,
                                            kGroup2, "Diskette 1 von 1", kFf};
// At least three lines are needed: the test for missing files looks for the last one behind 27
// blanks, a margin the customer sheet gives from the third line on.
const std::vector<std::string> kLsLines = {
    " 3 Disketten mit folgendem Inhalt:", "   *  Finanzbuchhaltung", "   *  Lohn und Gehalt"};
std::vector<std::string> AzLines() {
  std::string entry1 = "   FIBU    .EXE  05.03.1993  08:04:06";
  std::string entry2 = "   README  .     01.01.1994  00:00:00";
  return {"Programmgruppe: " + kGroup1 + "(2  Disketten)",
          "---------------",
          "",
          entry1 + "   " + Cp("│") + entry2 + "   " + Cp("│"),
          "",
          ""};
}

// --- The layouts, as the printer must receive them -------------------------------

std::string TestLabel() {
  // Two nested blocks, 28 characters wide behind 6 blanks: b is 1 + 26 + 1, c is 2 + 24 + 2. Seven
  // lines and a form feed make up one test label.
  std::string a = B(6) + Rep('X', 28), b = B(6) + "X" + B(26) + "X",
              c = B(6) + "X " + Rep('X', 24) + " X";
  return Lines({a, b, c, c, c, b, a}) + kFf;
}

std::string DiskLabel(const Customer& cu, const std::string& group, const std::string& disk,
                      const std::string& closing) {
  // The editions differ in margin and in the length of the rule, so both are chosen here and the
  // rest of the layout is shared.
  std::string m = B(kTwoPrinters ? 9 : 7);
  std::string rule = kTwoPrinters ? B(8) + Rep('-', 23) : B(7) + Rep('-', 26);
  // The closing follows the seventh line as it was read, without a CR LF of its own. With an empty
  // closing the label therefore ends without a form feed.
  return Lines({"", "", "", m + group, m + disk, rule, m + kDate + "     #" + cu.line[1] + "#"}) +
         closing;
}

// Takes three lines at a time, so nine lines give labels at i = 0, 3 and 6. Writing i + 2 < size()
// instead of subtracting 2 keeps the unsigned size from wrapping for an empty list, and an
// incomplete record at the end yields no label.
std::string DiskLabels(const Customer& cu, const std::vector<std::string>& eti) {
  std::string s;
  for (std::size_t i = 0; i + 2 < eti.size(); i += 3)
    s += DiskLabel(cu, eti[i], eti[i + 1], eti[i + 2]);
  return s;
}

// The second line holds one blank and is not empty, a difference that counts in a byte comparison.
// The last address line has no CR LF; the form feed follows it directly.
std::string AddressLabel(const Customer& cu) {
  return Lines({"", " ", B(7) + cu.line[2], B(7) + cu.line[3], B(7) + cu.line[4],
                B(7) + cu.line[5]}) +
         B(7) + cu.line[6] + kFf;
}

// Both captions are 13 characters long, so the value starts at the same distance from the margin
// in either edition.
std::string SummaryLabel(const Customer& cu) {
  std::string m = B(kTwoPrinters ? 8 : 7);
  std::string caption = kTwoPrinters ? "Dongle-Typ : " : "Kennung    : ";
  return Lines({"", " ", m + cu.line[3], m + cu.line[4], m + "Disk-Format: " + cu.line[9],
                m + caption + cu.line[10], m + kDate + " / " + cu.line[16]}) +
         kFf;
}

// Rep repeats a single char, hence the CP437 byte \xC4 for the horizontal line. The 25 of them
// match the 25 characters between the side bars of both box titles.
std::string BoxTop() { return B(45) + Cp("┌") + Rep('\xC4', 25) + Cp("┐"); }
std::string BoxBottom() { return B(45) + Cp("└") + Rep('\xC4', 25) + Cp("┘"); }

std::string DeliveryNote(const Customer& cu, const std::vector<std::string>& ls) {
  std::string s = Lines({"", "", "", "", "", "", "", "", ""});
  s += Lines({BoxTop(), B(45) + Cp("│ L I E F E R S C H E I N │"), BoxBottom()});
  // The line between street and town consists of the 10 blanks of the margin, unlike the empty
  // lines after the town.
  s += Lines({B(10) + cu.line[2], B(10) + cu.line[3], B(10) + cu.line[4], B(10) + cu.line[5], B(10),
              B(10) + cu.line[6], "", "", "", ""});
  s += Lines({B(10) + "Datum: " + kDate + B(7) + "Bezug: " + cu.line[15] + B(7) +
              "Bearbeiter: " + cu.line[16]});
  s += Lines(
      {"", "", "", B(10) + Cp("Sie erhalten anbei gemäß unseren Geschäftsbedingungen"), "", ""});
  // With no scope lines one line holding just the margin takes their place.
  if (ls.empty()) s += B(13) + kCrLf;
  for (const auto& l : ls) s += B(13) + l + kCrLf;
  return s + kFf;
}

std::string CustomerSheet(const Customer& cu, const std::vector<std::string>& ls,
                          const std::vector<std::string>& az) {
  std::string id = kTwoPrinters ? "Typ...................: " : "Kennung...............: ";
  std::string s = Lines({"", "", "", "", ""});
  s += Lines({BoxTop(), B(45) + Cp("│ K u n d e n - I n f o   │"), BoxBottom()});
  // The margins are chosen so that the right-hand part starts behind 29 characters: 10 + 19 for
  // "Kundenanschrift:   ", 10 + 16 + 3 beside the dashes, 19 + 10 for "Telefon:  ". A changed
  // caption needs its blanks adjusted.
  s += Lines({
      B(10) + "Lizenznr/Kundennr: " + cu.line[1],
      B(10),
      B(10) + "Kundenanschrift:   " + cu.line[2],
      B(10) + Rep('-', 16) + B(3) + cu.line[3] + " " + cu.line[4],
      B(29) + cu.line[5],
      B(29) + cu.line[6],
      B(19) + "Telefon:  " + cu.line[7],
      B(19) + "Telefax:  " + cu.line[8],
      B(10),
      B(10) + "Technische Daten:  " + Cp("Ausgabegerät..........: ") + cu.line[11],
      B(10) + Rep('-', 17) + B(7) + "an Port..........: " + cu.line[13],
      B(29) + Cp("Eingabegerät..........: ") + cu.line[12],
      B(34) + "an Port..........: " + cu.line[14],
      B(29) + "Diskettenformat.......: " + cu.line[9],
      B(29) + id + cu.line[10],
      B(10),
      B(10) + "Bearbeitung:" + B(7) + "Letzte Bearbeitung....: " + kDate,
      B(10) + Rep('-', 12) + B(31) + kTime,
      B(29) + "durch.................: " + cu.line[16],
      B(10),
      B(10),
  });
  // The first scope line shares a line with the caption: 10 + 13 + 4 puts it behind 27 characters,
  // the margin of the third and later ones.
  s += B(10) + "Lieferumfang:" + B(4) + (ls.empty() ? "" : ls[0]) + kCrLf;
  // The second scope line stands beside the dashes under the caption. With fewer than two lines
  // the dashes are still expected, followed by 6 blanks instead of 4.
  if (ls.size() >= 2) s += B(10) + Rep('-', 13) + B(4) + ls[1] + kCrLf;
  else s += B(10) + Rep('-', 13) + B(6) + kCrLf;
  // Starts at 2 because the first two lines are already placed; a shorter list adds nothing here.
  for (std::size_t i = 2; i < ls.size(); ++i) s += B(27) + ls[i] + kCrLf;
  s += Lines({"", "", B(10) + "Im Einzelnen handelt es sich dabei um die folgenden Dateien:",
              B(10) + Rep('-', 60)});
  // The margin stands before \x0f and the CR LF after \x12, so the pair encloses just the text of
  // the file list. An empty line of the list still gets both bytes.
  for (const auto& l : az) s += B(kTwoPrinters ? 9 : 10) + "\x0f" + l + "\x12" + kCrLf;
  return s + (kTwoPrinters ? kFf + kFf : kFf);
}

struct Expected {
  std::string lpt1, lpt2;
};

// The streams of a whole run: labels, note twice, sheet once or twice.
Expected WholeRun(const Customer& cu, const std::vector<std::string>& eti,
                  const std::string& labels, const std::vector<std::string>& ls,
                  const std::vector<std::string>& az, int testLabels = 0) {
  // The disk labels come in ready-made because an empty ZORVA.ETI still prints one blank label,
  // which DiskLabels cannot produce from an empty list.
  Expected e;
  std::string note = DeliveryNote(cu, ls);
  std::string sheet = CustomerSheet(cu, ls, az);
  if constexpr (kTwoPrinters) {
    // The second printer gets everything that needs the label length. SummaryLabel already ends in
    // a form feed, so the stream closes with two.
    e.lpt2 = kNul + kLabelLength + labels + SummaryLabel(cu) + kFf;
    // Addresses, notes and sheets go to the first printer, which gets no length sequence in this
    // edition; the sheet is printed twice.
    e.lpt1 = kNul + AddressLabel(cu) + AddressLabel(cu) + note + note + sheet + sheet;
  } else {
    // A single printer takes both kinds of paper one after the other. The label length is sent
    // before the test labels and again after them, so it stands twice in a row when there are
    // none.
    e.lpt1 = kNul + kLabelLength;
    for (int i = 0; i < testLabels; ++i) e.lpt1 += TestLabel();
    e.lpt1 += kLabelLength + labels + AddressLabel(cu) + AddressLabel(cu) + SummaryLabel(cu) + kFf;
    // The switch to the paper length has to come after the last label and before the first note.
    // lpt2 stays empty in this edition.
    e.lpt1 += kPaperLength + note + note + sheet;
  }
  (void)eti;
  return e;
}

// Keys up to the dialogue: in the single-printer edition X at the label
// prompt and a key for the paper.
std::string Keys(const std::string& dialogue) { return kTwoPrinters ? dialogue : "x " + dialogue; }

// Enter on the quantity ("1"), Enter on the empty designation: no positions.
const std::string kNoPositions = "\r\r";

class DRUCKEN_SUITE(DruckenRun) : public ::testing::Test {
 protected:
  // Must remain callable more than once in a test: the loop over missing files calls it again to
  // restore what the previous round removed.
  void SetUp() override {
    customer = MusterCustomer();
    inst.Put("ZORVA.KUN", KunFile(customer));
    inst.Put("ZORVA.ETI", Lines(kEtiLines));
    inst.Put("ZORVA.LS", Lines(kLsLines));
    inst.Put("ZORVA.AZ", Lines(AzLines()));
  }
  // The three checks don't stop the test, so a failed run shows its error text as well as how far
  // both streams got. In the single-printer edition e.lpt2 is empty, which also checks that
  // nothing went to LPT2.
  void ExpectStreams(const RunResult& r, const Expected& e) {
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(r.lpt1, e.lpt1);
    EXPECT_EQ(r.lpt2, e.lpt2);
  }
  // GoogleTest builds a new fixture object for each test, so a test starts with its own temporary
  // installation and leaves nothing for the next.
  Installation inst;
  Customer customer;
};

TEST_F(DRUCKEN_SUITE(DruckenRun), ThreeDisketteRecordsPrintEveryPaperOnTheEditionsPrinters) {
  RunResult r = inst.Run(Keys(kNoPositions));
  ExpectStreams(
      r, WholeRun(customer, kEtiLines, DiskLabels(customer, kEtiLines), kLsLines, AzLines()));
  // No position was entered, so the file must come back byte for byte as it was put.
  EXPECT_EQ(inst.Get("ZORVA.LS"), Lines(kLsLines));
  // Exactly one NUL per printer, as the very first byte.
  EXPECT_EQ(r.lpt1.find('\0'), 0u);
  // The search starts at 1 to skip the leading NUL just checked; a hit would be a second one
  // within the stream.
  EXPECT_EQ(r.lpt1.find('\0', 1), std::string::npos);
  if constexpr (kTwoPrinters) {
    EXPECT_EQ(r.lpt2.find('\0', 1), std::string::npos);
  }
}

TEST_F(DRUCKEN_SUITE(DruckenRun), EmptyHandOverFilesStillGiveOneLabelAndAnUnderlinedScope) {
  inst.Put("ZORVA.ETI", "");
  inst.Put("ZORVA.AZ", "");
  // A scope of one line leads to the branch of CustomerSheet in which the dashes have no text
  // beside them.
  const std::vector<std::string> ls = {" 0 Disketten mit folgendem Inhalt:"};
  inst.Put("ZORVA.LS", Lines(ls));
  RunResult r = inst.Run(Keys(kNoPositions));
  // One label with blank texts and no form feed of its own.
  ExpectStreams(r, WholeRun(customer, {}, DiskLabel(customer, "", "", ""), ls, {}));
}

TEST_F(DRUCKEN_SUITE(DruckenRun), EmptyNamesAndALongFileList) {
  customer.line[3].clear();
  customer.line[4].clear();
  inst.Put("ZORVA.KUN", KunFile(customer));
  std::vector<std::string> az;
  // Neighbouring lines get different letters (i = 1 gives 'B', 26 gives 'A', 27 'B' again), so a
  // lost or repeated line shows up in the comparison.
  for (int i = 1; i <= 40; ++i) az.push_back(Rep(static_cast<char>('A' + i % 26), 121));
  inst.Put("ZORVA.AZ", Lines(az));
  RunResult r = inst.Run(Keys(kNoPositions));
  ExpectStreams(r, WholeRun(customer, kEtiLines, DiskLabels(customer, kEtiLines), kLsLines, az));
  // Line 12 of the sheet: the dashes, three blanks and one more.
  EXPECT_NE(r.lpt1.find(kCrLf + B(10) + Rep('-', 16) + B(4) + kCrLf), std::string::npos);
}

TEST_F(DRUCKEN_SUITE(DruckenRun), ShortCustomerFileGivesEmptyValues) {
  Customer shortOne = customer;
  for (int i = 11; i <= 16; ++i) shortOne.line[i].clear();
  std::string kun;
  for (int i = 1; i <= 10; ++i) kun += customer.line[i] + kCrLf;
  inst.Put("ZORVA.KUN", kun);
  RunResult r = inst.Run(Keys(kNoPositions));
  ExpectStreams(
      r, WholeRun(shortOne, kEtiLines, DiskLabels(shortOne, kEtiLines), kLsLines, AzLines()));
  EXPECT_NE(r.lpt1.find("Bezug: " + B(7) + "Bearbeiter: " + kCrLf), std::string::npos);
}

// Lines of 255 characters (longer ones cut there on reading) go out whole
// behind their margins and captions: nothing is joined into one text first.
TEST_F(DRUCKEN_SUITE(DruckenRun), LongLinesGoOutWholeBehindTheirMargins) {
  std::string longLine(300, 'L');
  std::string kept(255, 'L');
  Customer readBack = customer;
  for (int i : {1, 3, 10, 13, 15, 16}) {
    customer.line[i] = longLine;
    readBack.line[i] = kept;
  }
  // The file gets the 300-character lines while the expectation is built from readBack with 255;
  // each file below has such a pair.
  inst.Put("ZORVA.KUN", KunFile(customer));
  const std::vector<std::string> eti = {longLine, "Diskette 1 von 1", kFf};
  const std::vector<std::string> etiRead = {kept, "Diskette 1 von 1", kFf};
  inst.Put("ZORVA.ETI", Lines(eti));
  std::vector<std::string> ls = kLsLines, lsRead = kLsLines;
  ls.push_back(longLine);
  lsRead.push_back(kept);
  inst.Put("ZORVA.LS", Lines(ls));
  std::vector<std::string> az = AzLines(), azRead = AzLines();
  az.push_back(longLine);
  azRead.push_back(kept);
  inst.Put("ZORVA.AZ", Lines(az));
  RunResult r = inst.Run(Keys(kNoPositions));
  ExpectStreams(r, WholeRun(readBack, etiRead, DiskLabels(readBack, etiRead), lsRead, azRead));
}

TEST_F(DRUCKEN_SUITE(DruckenRun), ManualPositionsAreAppendedAndPrinted) {
  const std::string forty = "Handbuch Finanzbuchhaltung, 2. Auflage 9";
  // The designation field is 40 characters wide, so this text fills it to the last place. The
  // check guards the literal against edits that would miss that limit.
  ASSERT_EQ(forty.size(), 40u);
  // In a dialogue, \b deletes the preset 1 of the quantity, and "\b\r" is an empty quantity that
  // ends the input. The appended lines show the quantity right-aligned to two places, then a
  // blank: 00 and letters both give " 0", and blanks at the end of a designation are dropped.
  // These lines are already CP437, while the dialogue is converted before the run.
  struct Case {
    const char* name;
    std::string dialogue;
    std::vector<std::string> appended;
  } cases[] = {
      {"none", kNoPositions, {}},
      {"single 0 ends at once", "\b0\r", {}},
      {"00 is a position", "\b00\rSchulung\r\b\r", {" 0 Schulung"}},
      {"12", "\b12\rDisketten\r\b\r", {"12 Disketten"}},
      {"-3", "\b-3\rGutschrift\r\b\r", {"-3 Gutschrift"}},
      {"letters", "\bab\rZubehör\r\b\r", {" 0 Zubeh\x94r"}},
      {"three, then an empty quantity",
       "\rHandbuch\r\b2\rKabel\r\b3\rAdapter  \r\b\r",
       {" 1 Handbuch", " 2 Kabel", " 3 Adapter"}},
      {"empty designation drops the quantity", "\b7\r\r", {}},
      {"40 characters", "\r" + forty + "\r\b\r", {" 1 " + forty}},
      // A Ctrl-Z would end ZORVA.LS there for the note and the sheet.
      {"Ctrl-Z in a designation is not taken",
       "\rAb\x1a"
       "Cd\r\rDanach\r\b\r",
       {" 1 AbCd", " 1 Danach"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case appended its positions to this file, so it is put back before the next
    // run.
    inst.Put("ZORVA.LS", Lines(kLsLines));
    RunResult r = inst.Run(Keys(dos::FromUtf8(c.dialogue)));
    std::vector<std::string> ls = kLsLines;
    ls.insert(ls.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(inst.Get("ZORVA.LS"), Lines(ls));
    // The same extended list is expected in the notes and on the sheet, so both must read the file
    // after the dialogue has appended to it.
    ExpectStreams(r, WholeRun(customer, kEtiLines, DiskLabels(customer, kEtiLines), ls, AzLines()));
  }
}

TEST_F(DRUCKEN_SUITE(DruckenRun), DialogueTextsStandOverTheScreen) {
  RunResult r = inst.Run(Keys("\b12\rDisketten\r\b\r"));
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  using drucken_test::DumpRow;
  auto row = [&](int n) { return DumpRow(r.screen, n); };
  EXPECT_EQ(row(7).substr(4, 63),
            "Der automatisch von ZORVA erstellte Lieferschein kann nun durch");
  // Offsets count bytes of UTF-8: this text has 59 characters, and the "ä" takes two bytes, hence
  // 60.
  EXPECT_EQ(row(8).substr(4, 60), "weitere Positionen manuell ergänzt werden. Die Eingabe wird");
  EXPECT_EQ(row(9).substr(4, 52), "durch Eingabe von ENTER (Leereingabe) abgeschlossen.");
  // The dialogue ended on an empty quantity, so its field of two shows dots again, while the
  // designation below still holds the last text, 9 characters and 31 dots.
  EXPECT_EQ(row(11).substr(6, 23), "Menge.........: " + B(5) + "..");
  EXPECT_EQ(row(12).substr(6, 61), "Bezeichnung...: " + B(5) + "Disketten" + Rep('.', 31));
  // White on blue, the finished fields too.
  std::string attrs = DumpRow(r.screen, 26 + 7);
  // Makes the comparison independent of the case of the hex digits. The cast is needed because
  // toupper is undefined for negative char values.
  for (char& ch : attrs) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string whiteOnBlue;
  for (int i = 0; i < 63; ++i) whiteOnBlue += "1F";
  // An attribute takes two hex digits per screen cell, so the text's offset 4 becomes 8 and its 63
  // cells become 126 digits.
  EXPECT_EQ(attrs.substr(8, 126), whiteOnBlue);
  attrs = DumpRow(r.screen, 26 + 12);
  // The designation field starts behind 6 + 16 + 5 = 27 cells, so at digit 54, and its 40 cells
  // take 80 digits.
  EXPECT_EQ(attrs.substr(54, 80), whiteOnBlue.substr(0, 80));
}

TEST_F(DRUCKEN_SUITE(DruckenRun), TestLabelKeys) {
  if constexpr (kTwoPrinters) GTEST_SKIP() << "the two-printer edition prints no test labels";
  struct Case {
    // The NUL in the last case is added as a char, because a string literal converted to
    // std::string would end there. Enter, Esc and the two codes of the cursor key each print a
    // label, which gives 4; the X ends the test print.
    std::string keys;
    int labels;
  } cases[] = {
      {"x", 0},
      {"X", 0},
      // Enter, Esc, then a cursor key as its two codes: 0 and scan code 72.
      {std::string("\r\x1b") + '\0' + "\x48X", 4},
  };
  for (const Case& c : cases) {
    // The blank answers the paper prompt; without it the first Enter of the dialogue would be used
    // up there.
    RunResult r = inst.Run(c.keys + " " + kNoPositions);
    ExpectStreams(r, WholeRun(customer, kEtiLines, DiskLabels(customer, kEtiLines), kLsLines,
                              AzLines(), c.labels));
  }
}

TEST_F(DRUCKEN_SUITE(DruckenRun), PromptsOfTheSinglePrinterEdition) {
  if constexpr (kTwoPrinters) GTEST_SKIP() << "the two-printer edition asks nothing";
  // Stop at the paper prompt (end of input is Ctrl-Break) to see it.
  RunResult r = inst.Run("x");
  EXPECT_EQ(r.exitCode, 255);
  using drucken_test::DumpRow;
  // 61 characters, the "ü" two bytes of UTF-8.
  EXPECT_EQ(DumpRow(r.screen, 7).substr(4, 62),
            "Bitte Papier einlegen, weiter: Beliebige Taste drücken ..." + B(3));
  // The second line of the label prompt must have been blanked before the paper prompt, which
  // fills just the row above.
  EXPECT_EQ(DumpRow(r.screen, 8).substr(4, 61), B(61));
  // Stop at the label prompt.
  r = inst.Run("");
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(DumpRow(r.screen, 7).substr(4, 61),
            "Bitte Etiketten einlegen. Testdruck mit beliebiger Taste," + B(4));
  EXPECT_EQ(DumpRow(r.screen, 8).substr(4, 61), "weiter mit X..." + B(46));
  // With no key given, the NUL has gone out but not yet the label length, which follows the answer
  // to the prompt.
  EXPECT_EQ(r.lpt1, kNul);
}

TEST_F(DRUCKEN_SUITE(DruckenRun), MissingFilesEndWithTheRuntimeErrorWhereTheirPhaseBegins) {
  struct Case {
    const char* file;
    std::string keys;
    const char* report;
  } cases[] = {
      {"ZORVA.KUN", Keys(kNoPositions), "Runtime error 002 at open ZORVA.KUN."},
      {"ZORVA.ETI", Keys(kNoPositions), "Runtime error 002 at open ZORVA.ETI."},
      // Enter alone takes a quantity of 1, which opens the file for appending.
      {"ZORVA.LS", Keys(kNoPositions), "Runtime error 002 at append ZORVA.LS."},
      {"ZORVA.LS", Keys("\b\r"), "Runtime error 002 at open ZORVA.LS."},
      {"ZORVA.LS", Keys("\b5\r"), "Runtime error 002 at append ZORVA.LS."},
      {"ZORVA.AZ", Keys(kNoPositions), "Runtime error 002 at open ZORVA.AZ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    // Restores the file removed in the previous round, so that exactly one is missing in this one.
    SetUp();
    inst.Remove(c.file);
    RunResult r = inst.Run(c.keys);
    // The exit code equals the number of the runtime error, 002 for a file that is not found.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.stderrText.find(c.report), std::string::npos) << r.stderrText;
    // Written at the cursor, where the last text left it (it may run on
    // into the next row).
    std::string rows;
    for (int row = 1; row <= 25; ++row) rows += drucken_test::DumpRow(r.screen, row);
    EXPECT_NE(rows.find(c.report), std::string::npos);
    std::string file = c.file;
    std::string labels = DiskLabels(customer, kEtiLines);
    std::string all = WholeRun(customer, kEtiLines, labels, kLsLines, AzLines()).lpt1;
    if (file == "ZORVA.KUN") {
      // The customer file is opened after the NUL but before the first length sequence.
      EXPECT_EQ(r.lpt1, kNul);
      if constexpr (kTwoPrinters) {
        EXPECT_EQ(r.lpt2, kNul);
      }
    } else if (file == "ZORVA.ETI") {
      if constexpr (kTwoPrinters) {
        EXPECT_EQ(r.lpt1, kNul);
        EXPECT_EQ(r.lpt2, kNul + kLabelLength);
      } else {
        // Both length sequences are out before the file is opened; with no test labels they follow
        // each other directly.
        EXPECT_EQ(r.lpt1, kNul + kLabelLength + kLabelLength);
      }
    } else if (file == "ZORVA.LS") {
      // Everything up to the note (and its page length) is printed, nothing of it.
      std::string upToNote = kTwoPrinters ? kNul + AddressLabel(customer) + AddressLabel(customer)
                                          : all.substr(0, all.find(kPaperLength) + 3);
      // The 3 is the length of kPaperLength, so the expected part ends right behind it. The
      // sequence occurs once in the stream, since the labels use the other length.
      EXPECT_EQ(r.lpt1, upToNote);
    } else {
      // The sheet stops after the delivery scope of its first copy and the
      // heading of the file list.
      std::string scopeEnd =
          B(27) + kLsLines.back() + kCrLf + kCrLf + kCrLf + B(10) +
          "Im Einzelnen handelt es sich dabei um die folgenden Dateien:" + kCrLf + B(10) +
          Rep('-', 60) + kCrLf;
      // Searching from the first "Lieferumfang:" skips both notes and lands in the first copy of
      // the sheet. Adding the size moves the cut from the start of the match to its end.
      std::size_t cut = all.find(scopeEnd, all.find("Lieferumfang:")) + scopeEnd.size();
      EXPECT_EQ(r.lpt1, all.substr(0, cut));
    }
  }
}

TEST_F(DRUCKEN_SUITE(DruckenRun), PrinterThatFailsWhilePrintingEndsTheRunAndKeepsThePositions) {
  // The paper printer is a job that takes everything before the delivery
  // note, then stops reading: the labels and the dialogue go through, the
  // note does not. The end of the dialogue is typed once the job has gone.
  std::vector<std::string> ls = kLsLines;
  // The position typed below as quantity 5 and "Kabel". It belongs in the expectation because the
  // note that fails would already contain it.
  ls.push_back(" 5 Kabel");
  std::string all =
      WholeRun(customer, kEtiLines, DiskLabels(customer, kEtiLines), ls, AzLines()).lpt1;
  std::string upToNote = all.substr(0, all.find(DeliveryNote(customer, ls)));
  const std::string root = inst.Root();
  // The script takes exactly the bytes before the note, closes its input and only then creates
  // "gone". That order matters: once the gate file exists, nobody reads the pipe any more. If the
  // program sent fewer bytes than this before the dialogue ends, head would keep waiting and the
  // gate would stay shut. The temporary stream is closed at the end of the statement, so the
  // script is complete before the run.
  std::ofstream(root + "/stops") << "#!/bin/sh\nhead -c " << upToNote.size() << " > '" << root
                                 << "/taken'\nexec 0<&-\n: > '" << root << "/gone'\n";
  fs::permissions(root + "/stops", fs::perms::owner_all);
  inst.SetPrinter(1, "|" + root + "/stops timeout=0.05");
  // The first keys enter the position; the empty quantity that ends the dialogue is held back, so
  // the note cannot slip into the pipe while the job still reads.
  RunResult r = inst.RunWithGate(Keys("\b5\rKabel\r"), "gone", "\b\r");
  EXPECT_EQ(r.exitCode, 160);
  EXPECT_NE(r.stderrText.find("Runtime error 160 at "), std::string::npos) << r.stderrText;
  EXPECT_EQ(ReadBytes(root + "/taken"), upToNote);
  // The position was appended before the note was printed, so it survives the failed run.
  EXPECT_EQ(inst.Get("ZORVA.LS"), Lines(ls));
}

// A job of about 140 KB to a command that takes 1,000 bytes and then sleeps
// on: the write that makes no progress for the timeout fails, the run ends at
// once with the report, and the command is gone.
TEST_F(DRUCKEN_SUITE(DruckenRun), CommandThatStopsReadingEndsTheRunPromptly) {
  std::vector<std::string> az;
  // A printed line is at least 134 bytes: a margin of 9, two codes, 121 characters and CR LF. The
  // 1150 lines make over 154,000 bytes per copy, far more than a pipe holds, so the write must
  // block.
  for (int i = 1; i <= 1150; ++i) az.push_back(Rep(static_cast<char>('A' + i % 26), 121));
  inst.Put("ZORVA.AZ", Lines(az));
  const std::string root = inst.Root();
  // The shell writes its own process number, and exec lets sleep keep it, so the file names the
  // process that would be left over.
  std::ofstream(root + "/stalls") << "#!/bin/sh\necho $$ > '" << root
                                  << "/pid'\nhead -c 1000 > /dev/null\n"
                                  << "exec sleep infinity\n";
  fs::permissions(root + "/stalls", fs::perms::owner_all);
  inst.SetPrinter(1, "|" + root + "/stalls timeout=0.5");
  // The command never ends by itself: the timeout ends it, or the run never ends.
  RunResult r = inst.Run(Keys(kNoPositions));
  EXPECT_EQ(r.exitCode, 152);
  const std::string program = kTwoPrinters ? "DRUCKEN2.EXE" : "DRUCKEN1.EXE";
  EXPECT_EQ(r.stderrText, "Runtime error 152 at write LPT1.\n" + program + ": write LPT1: |" +
                              root + "/stalls: took nothing for 0.5 s\n" + program +
                              ": see: zorva-check-site " + root + "\n");
  // Signal 0 delivers nothing and just tests whether the process exists. A process that has ended
  // but not been waited for still counts as existing, so the program must also collect its child.
  EXPECT_NE(kill(std::stoi(ReadBytes(root + "/pid")), 0), 0) << "the command runs on";
}

// A command that takes the whole job and fails with a message: the message
// stays off the screen, follows the report on standard error and stands in
// the log with the program's start and end.
TEST_F(DRUCKEN_SUITE(DruckenRun), FailingCommandsMessageGoesToTheReportAndTheLog) {
  const std::string root = inst.Root();
  // cat takes the whole job, so no write fails and the error can first appear at the close, when
  // the exit status is known.
  std::ofstream(root + "/lp")
      << "#!/bin/sh\ncat > /dev/null\n"
      << "echo 'lp: Error - The printer or class does not exist.' >&2\nexit 1\n";
  fs::permissions(root + "/lp", fs::perms::owner_all);
  inst.SetPrinter(1, "|" + root + "/lp -d nosuchqueue -o raw");
  inst.SetLog("zorva.log");
  RunResult r = inst.Run(Keys(kNoPositions));
  EXPECT_EQ(r.exitCode, 160);
  const std::string program = kTwoPrinters ? "DRUCKEN2.EXE" : "DRUCKEN1.EXE";
  // The same cause is expected at the end of the error report and behind "host: " in the log.
  const std::string cause = "close LPT1: |" + root + "/lp: the command ended with status 1";
  EXPECT_EQ(r.stderrText,
            "Runtime error 160 at close LPT1.\nLPT1: lp: Error - The printer or class does not "
            "exist.\n" +
                program + ": " + cause + "\n" + program + ": see: zorva-check-site " + root + "\n");
  EXPECT_EQ(r.screen.find("printer or class"), std::string::npos);

  // Every line: the fixed clock, the program, its pid, the event.
  std::vector<std::string> events;
  std::istringstream log(ReadBytes(root + "/zorva.log"));
  std::string pid;
  for (std::string line; std::getline(log, line);) {
    const std::string stamp = "2026-03-05 08:04:06 ";
    ASSERT_EQ(line.substr(0, stamp.size()), stamp) << line;
    // A line has the form "stamp PROGRAM[pid]: event"; the positions of the bracket and of "]: "
    // split it, and the event starts 3 characters after the latter.
    std::size_t open = line.find('['), close = line.find("]: ");
    ASSERT_NE(close, std::string::npos) << line;
    EXPECT_EQ(line.substr(stamp.size(), open - stamp.size()),
              kTwoPrinters ? "DRUCKEN2.EXE" : "DRUCKEN1.EXE");
    // The number is not known beforehand, so the first line supplies it and the others must carry
    // the same one.
    if (pid.empty()) pid = line.substr(open + 1, close - open - 1);
    EXPECT_EQ(line.substr(open + 1, close - open - 1), pid);
    events.push_back(line.substr(close + 3));
  }
  const std::string message = "lp: Error - The printer or class does not exist.";
  // Comparing the whole vector fixes the order and the number of events: the device error is
  // logged before the runtime error that follows from it, and the end comes last.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "start in C:\\",
                        "LPT1 |" + root +
                            "/lp: the command ended with status 1 "
                            "(device error 160); its message: " +
                            message,
                        "Runtime error 160 at close LPT1. LPT1: " + message + "; host: " + cause,
                        "end, exit code 160",
                    }));
}

}  // namespace
