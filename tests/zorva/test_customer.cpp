// The customer form, the order and places of its fields, and ZORVA.KUN.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "dos/console.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "test_program_site.h"
#include "zorva/zorva.h"

namespace {

using namespace std::string_literals;
using namespace zorva_test;
using dos::testing::AttrRow;
using dos::testing::ScreenRow;

using dos::testing::Repeat;

void Frame(const std::string& keys) {
  dos::testing::StartHeadless(keys);
  screen::InitScreenUnit();
  screen::DrawFrame();
}

TEST(CustomerForm, FourteenLinesInLightGrey) {
  Frame("");
  dos::WriteLn("leftover");
  zorva::ShowCustomerForm();
  const std::array<std::string, 14> lines = CustomerFormLines();
  for (int r = 0; r < 14; ++r) {
    EXPECT_EQ(ScreenRow(6 + r), "║ " + lines[r] + "  ║") << r;
    EXPECT_EQ(AttrRow(6 + r), "1C17" + Repeat("17", 75) + "1F171C") << r;
  }
  for (int r = 20; r <= 21; ++r) {
    EXPECT_EQ(ScreenRow(r), "║" + std::string(78, ' ') + "║");
    EXPECT_EQ(AttrRow(r), "1C17" + Repeat("1F", 76) + "171C");
  }
  EXPECT_EQ(dos::WhereX(), 1);
  EXPECT_EQ(dos::WhereY(), 15);
}

TEST(CustomerForm, UpperCaseTextLeavesUmlauts) {
  EXPECT_EQ(zorva::UpperCaseText(dos::String("hpä-x1ß"_cp)).view(),
            dos::String("HPä-X1ß"_cp).view());
}

// After n fields ended with Enter the script runs dry in field n+1: its status
// text is shown and "^C" stands at its cursor.
TEST(CustomerForm, FieldOrderPlacesAndStatusTexts) {
  struct {
    int enters;
    int screenCol, screenRow;  // where the cursor of the field stands
    const char* status;
  } cases[] = {
      {0, 2 + 56, 5 + 2, "Bitte geben Sie ein ..."},
      {1, 2 + 56, 5 + 4, "Bitte geben Sie ein ..."},
      {2, 2 + 56, 5 + 6, "Bitte geben Sie ein ..."},
      {3, 2 + 17, 5 + 4, "Bitte geben Sie ein ..."},
      {4, 2 + 17, 5 + 5, "Bitte geben Sie ein ..."},
      {5, 2 + 17, 5 + 6, "Bitte geben Sie ein ..."},
      {6, 2 + 17, 5 + 7, "Bitte geben Sie ein ..."},
      {7, 2 + 17, 5 + 8, "Vergiß mein nicht die Postleitzahl!"},
      {8, 2 + 17 + 1, 5 + 9, "Bitte geben Sie ein ..."},      // after the preset "0"
      {9, 2 + 56 + 1, 5 + 9, "Bitte ohne Vorwahl eingeben"},  // after "/"
      {10, 2 + 31, 5 + 11, "[3] für 3,5\"- oder [5] für 5,25\"-Disketten eingeben"},
      {11, 2 + 56, 5 + 11, "Kennungs-Buchstaben eingeben"},
      {12, 2 + 31, 5 + 13, "Bitte Gerätekürzel verwenden"},
      {13, 2 + 56, 5 + 13, "An welchen Port wird das Gerät angeschlossen?"},
      {14, 2 + 31, 5 + 14, "Bitte Gerätekürzel verwenden"},
      {15, 2 + 56, 5 + 14, "An welchen Port wird das Gerät angeschlossen?"},
  };
  for (const auto& c : cases) {
    Frame(std::string(static_cast<std::size_t>(c.enters), '\r'));
    zorva::ShowCustomerForm();
    EXPECT_THROW(zorva::EnterCustomerData(), dos::HaltRequest);
    EXPECT_EQ(dos::ScreenCell(c.screenCol, c.screenRow).ch, '^') << c.enters;
    EXPECT_EQ(dos::ScreenCell(c.screenCol + 1, c.screenRow).ch, 'C') << c.enters;
    std::string status = dos::FromUtf8(c.status);
    int n = (80 - static_cast<int>(status.size())) / 2;
    std::string shown;
    for (int col = 2 + n; col < 2 + n + static_cast<int>(status.size()); ++col)
      shown += static_cast<char>(dos::ScreenCell(col, 23).ch);
    EXPECT_EQ(shown, status) << c.enters;
    EXPECT_EQ(dos::ScreenCell(1 + n, 23).ch, ' ') << c.enters;
  }
}

TEST(CustomerForm, ConfirmationPrompt) {
  Frame(std::string(16, '\r'));
  zorva::ShowCustomerForm();
  EXPECT_THROW(zorva::EnterCustomerData(), dos::HaltRequest);
  EXPECT_EQ(ScreenRow(23), "║" + std::string(23, ' ') + "Sind alle Eingaben korrekt? (J/N)" +
                               std::string(22, ' ') + "║");
}

std::string Lines(std::initializer_list<std::string> values) {
  std::string r;
  for (const auto& v : values) r += v + "\r\n";
  return r;
}

// The sixteen fields in the order of the form: CustomerNo, Reference, Clerk,
// Salutation, Name1, Name2, Street, City, Phone, Fax, DiskFormat, Identifier,
// OutputDevice, OutputPort, InputDevice, InputPort.
const std::string kAllEnter(16, '\r');
const std::string kDefaultFile =
    Lines({"", "", "", "", "", "", "", "", "5", "", "", "", "1", "2", "", ""});

struct KunCase {
  const char* name;
  std::string keys;
  std::string file;
};

TEST(CustomerFile, KeyScriptsToBytes) {
  const KunCase cases[] = {
      {"all Enter, J", kAllEnter + "J", kDefaultFile},
      {"lower-case j saves too", kAllEnter + "j", kDefaultFile},
      {"every field typed",
       "4711\rREF\rMK\rHerr\rHans Meier\rMeier GmbH\rHauptstr. 1\r12345 Berlin\r"
       "\b030 1234\r\b987654\r3\rA\rEPSON\r2\rWACOM\r1\rJ",
       Lines({"4711", "Herr", "Hans Meier", "Meier GmbH", "Hauptstr. 1", "12345 Berlin", "030 1234",
              "987654", "3", "A", "EPSON", "WACOM", "2", "1", "REF", "MK"})},
      {"typing after the Phone and Fax presets keeps them",
       std::string(8, '\r') + "123\r456\r" + std::string(6, '\r') + "J",
       Lines({"", "", "", "", "", "", "0123", "/456", "5", "", "", "", "1", "2", "", ""})},
      {"devices upper-cased, umlauts stay", std::string(12, '\r') + "hp\x84x\r\rwac\x94\r\rJ",
       Lines({"", "", "", "", "", "", "", "", "5", "", "HP\x84X", "WAC\x94", "1", "2", "", ""})},
      {"trailing blanks dropped, leading blanks kept",
       "  12  \r\r\r\r Meier   \r" + std::string(11, '\r') + "J",
       Lines({"  12", "", " Meier", "", "", "", "", "", "5", "", "", "", "1", "2", "", ""})},
      {"a blank over the diskette format",
       std::string(10, '\r') + " \r" + std::string(5, '\r') + "J",
       Lines({"", "", "", "", "", "", "", "", "", "", "", "", "1", "2", "", ""})},
      {"N, then corrections with the values kept, then j",
       "111\r" + std::string(7, '\r') + "\b9\r" + std::string(7, '\r') + "N" + "\b\b22\r" +
           std::string(7, '\r') + "\r" + std::string(7, '\r') + "j",
       // Phone "9" (the preset 0 was backspaced) survives the second pass.
       Lines({"122", "", "", "", "", "", "9", "", "5", "", "", "", "1", "2", "", ""})},
      {"Esc as the answer edits again; an emptied preset stays empty",
       kAllEnter + "\x1b" + kAllEnter + "J", kDefaultFile},
      // The question reads one code: of cursor down the 0 answers, and its
      // scan code 80 is P, typed into CustomerNo after the 12 of the first
      // pass.
      {"of a cursor key the 0 is the answer, its scan code a key of the form",
       "12" + kAllEnter + "\0P"s + kAllEnter + "J",
       Lines({"12P", "", "", "", "", "", "", "", "5", "", "", "", "1", "2", "", ""})},
      {"a lone code 0 as the answer edits again", kAllEnter + "\0"s + kAllEnter + "J",
       kDefaultFile},
      // Ctrl-Z would end ZORVA.KUN for its readers: no field takes it.
      {"Ctrl-Z is not taken in any field",
       "1\x1a"
       "2\r" +
           std::string(8, '\r') + "/\x1a\r" + std::string(6, '\r') + "J",
       Lines({"12", "", "", "", "", "", "", "//", "5", "", "", "", "1", "2", "", ""})},
  };
  for (const auto& c : cases) {
    TempSite site;
    site.Enter();
    // An earlier file is replaced without a question.
    site.Put("ZORVA.KUN", std::string(500, 'x') + "\r\n");
    Frame(c.keys);
    zorva::ShowCustomerForm();
    zorva::EnterCustomerData();
    EXPECT_EQ(site.Get("ZORVA.KUN"), c.file) << c.name;
    EXPECT_EQ(dos::testing::PendingKeys(), 0u) << c.name;
    EXPECT_EQ(ScreenRow(23), "║" + std::string(78, ' ') + "║") << c.name;
  }
}

TEST(CustomerFile, SecondPassShowsTheCorrectedValues) {
  TempSite site;
  site.Enter();
  // First pass with the presets, then N: the second pass shows Phone and Fax
  // empty and the devices in capitals.
  Frame(std::string(12, '\r') + "abc\r\r" + "\r\r" + "N" + std::string(8, '\r'));
  zorva::ShowCustomerForm();
  EXPECT_THROW(zorva::EnterCustomerData(), dos::HaltRequest);
  // In the Phone field: empty, "^C" on its first cell.
  EXPECT_EQ(dos::ScreenCell(19, 14).ch, '^');
  EXPECT_EQ(dos::ScreenCell(21, 14).ch, '.');
  // The device field still shows what was typed; the capitals show next time.
  EXPECT_EQ(dos::ScreenCell(33, 18).ch, 'a');
}

}  // namespace
