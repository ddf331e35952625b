// The title box of the main sequence: geometry, colours, one bell, typed text
// echoed and ignored.
#include <gtest/gtest.h>

#include <string>

#include "dos/console.h"
#include "dos/program.h"
#include "dos/testing/testing.h"
#include "test_program_site.h"
#include "zorva/zorva.h"

namespace {

using dos::testing::AttrRow;
using dos::testing::ScreenRow;

using dos::testing::Repeat;

// Pads inner to the 33 cells between the box walls; with 20 cells to the left, 23 to the right and
// four border characters the row comes to 80 columns. The padding counts bytes, so inner must be
// plain ASCII, and text beyond 33 characters is cut.
std::string BoxRow(const std::string& inner) {
  std::string cells = inner;
  cells.resize(33, ' ');
  return "║" + std::string(20, ' ') + "║" + cells + "║" + std::string(23, ' ') + "║";
}

TEST(ZorvaMain, TitleBoxWaitsForEnter) {
  // The input ends while the box waits: Ctrl-Break there.
  dos::testing::StartHeadless("Hallo");
  try {
    zorva::ZorvaMain();
    // ZorvaMain has to end by throwing HaltRequest; after a plain return there would be no exit
    // code to compare.
    FAIL() << "did not stop";
  } catch (const dos::HaltRequest& h) {
    EXPECT_EQ(h.code, 255);
  }
  EXPECT_EQ(screen::PRGNAME.view(), "Softwarekommissionierung (ZORVA) V 1.0");
  EXPECT_TRUE(zorva::NoModuleSelected);
  EXPECT_EQ(ScreenRow(3),
            "║   VELM EDV - Softwarekommissionierung (ZORVA) V 1.0" + std::string(26, ' ') + "║");
  EXPECT_EQ(ScreenRow(9), "║" + std::string(78, ' ') + "║");
  EXPECT_EQ(ScreenRow(10),
            "║" + std::string(20, ' ') + "╔" + Repeat("═", 33) + "╗" + std::string(23, ' ') + "║");
  EXPECT_EQ(ScreenRow(11), BoxRow(""));
  EXPECT_EQ(ScreenRow(12), BoxRow("          ZORVA V 1.0"));
  EXPECT_EQ(ScreenRow(13), BoxRow(""));
  EXPECT_EQ(ScreenRow(14), BoxRow("   VELM EDV Softwareentwicklung"));
  EXPECT_EQ(ScreenRow(15), BoxRow("   Lieferprogramme & Support"));
  EXPECT_EQ(ScreenRow(16), BoxRow("   (c) VELM EDV"));
  EXPECT_EQ(ScreenRow(17), BoxRow("Hallo^C"));  // typed text is echoed in the box
  EXPECT_EQ(ScreenRow(18), "║" + std::string(20, ' ') + "╚" + Repeat("═", 21) + "[ ENTER ]" +
                               Repeat("═", 3) + "╝" + std::string(23, ' ') + "║");
  EXPECT_EQ(ScreenRow(19), "║" + std::string(78, ' ') + "║");
  // AttrRow gives two hex digits per cell: 42 digits skip 21 cells, and 70 digits cover columns 22
  // to 56, the box with both its walls.
  for (int r = 10; r <= 18; ++r) EXPECT_EQ(AttrRow(r).substr(42, 70), Repeat("2F", 35)) << r;
  EXPECT_EQ(dos::testing::Bells(), 1);
}

TEST(ZorvaMain, TitleBoxTextIsIgnoredAndTheBoxGoes) {
  // No ZORVA.INI: the sequence stops after the box with the message.
  zorva_test::TempSite site;
  site.Enter();
  // The Enter closes the box, the x answers the key prompt after the message.
  dos::testing::StartHeadless("egal\rx");
  try {
    zorva::ZorvaMain();
    FAIL() << "did not stop";
  } catch (const dos::HaltRequest& h) {
    EXPECT_EQ(h.code, 0);
  }
  // Row 10 is left out because the second line of the message stands there.
  for (int r = 11; r <= 21; ++r) {
    EXPECT_EQ(ScreenRow(r), "║" + std::string(78, ' ') + "║") << r;
    EXPECT_EQ(AttrRow(r).substr(4, 152), Repeat("1F", 76)) << r;
  }
  // The border character takes three bytes in UTF-8, the 13 characters after it one byte each.
  EXPECT_EQ(ScreenRow(8).substr(0, 3 + 13), "║    Die Datei");
  EXPECT_EQ(dos::testing::Bells(), 2);  // the box, the message
}

}  // namespace
