// The printer test at start-up: a printer that is not there yet keeps the
// message on the screen until it takes its NUL.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dos/drives.h"
#include "dos/testing/testing.h"
#include "drucken/printing.h"
#include "run_fixture.h"
#include "support/host_files.h"

namespace drucken {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) { return testsupport::ReadHostFile(p); }

std::string B(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// n cells of one attribute, as hex digits.
std::string Attrs(const char* pair, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += pair;
  return s;
}

class DRUCKEN_SUITE(WaitForPrintersTest) : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::make_unique<testsupport::TempDir>("drucken-wait");
    root = dir->path();
    fs::create_directory(root / "c");
  }
  void TearDown() override {
    // Whatever a test left open is closed; a failure there is the test's own.
    (void)PaperPrinter.TryClose();
    if constexpr (kTwoPrinters) (void)LabelPrinter.TryClose();
    dir.reset();
  }
  // LPTn goes to a file in a directory that does not exist yet when late.
  fs::path PrinterFile(int n, bool late) const {
    return late ? root / "later" / ("lpt" + std::to_string(n) + ".prn")
                : root / ("lpt" + std::to_string(n) + ".prn");
  }
  void Open(bool lpt1Late, bool lpt2Late) {
    std::ofstream map(root / "dosdrives.conf");
    map << "C: " << (root / "c").string() << "\n"
        << "LPT1 " << PrinterFile(1, lpt1Late).string() << " timeout=0.05\n"
        << "LPT2 " << PrinterFile(2, lpt2Late).string() << " timeout=0.05\n";
    map.close();
    dos::testing::StartHeadless();
    dos::TextColor(15);  // as the program sets them before the test
    dos::TextBackground(1);
    std::string error;
    ASSERT_TRUE(
        dos::LoadDriveMap((root / "dosdrives.conf").string(), (root / "c").string(), &error))
        << error;
    PaperPrinter.Assign("LPT1");
    PaperPrinter.Rewrite();
    if constexpr (kTwoPrinters) {
      LabelPrinter.Assign("LPT2");
      LabelPrinter.Rewrite();
    }
  }
  // Waits for the printers while a helper watches the screen and, once the
  // message is there, lets the late printer appear.
  struct Seen {
    bool message = false;
    std::string row7, attrs7;  // as the message stood
    std::string lpt2WhileWaiting;
    double seconds = 0;
  };
  Seen WaitWhileWatching() {
    Seen seen;
    std::atomic<bool> shown{false};
    auto start = std::chrono::steady_clock::now();
    std::thread helper([&] {
      const char first = kTwoPrinters ? 'E' : 'D';
      for (int i = 0; i < 1000 && dos::ScreenCell(5, 7).ch != first; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      shown = dos::ScreenCell(5, 7).ch == first;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      seen.row7 = dos::testing::ScreenRow(7);
      seen.attrs7 = dos::testing::AttrRow(7);
      seen.lpt2WhileWaiting = ReadAll(PrinterFile(2, false));
      fs::create_directory(root / "later");
    });
    WaitForPrinters();
    helper.join();
    seen.message = shown;
    seen.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seen;
  }
  // The edition's message at column 5, row 7, white on blue, nothing else.
  static void ExpectMessage(const Seen& seen) {
    std::string message = kTwoPrinters ? "Es sind nicht alle Drucker betriebsbereit"
                                       : "Der Drucker ist nicht betriebsbereit";
    int n = static_cast<int>(message.size());
    EXPECT_EQ(seen.row7, B(4) + message + B(76 - n));
    EXPECT_EQ(seen.attrs7, Attrs("07", 4) + Attrs("1F", n) + Attrs("07", 76 - n));
  }
  std::unique_ptr<testsupport::TempDir> dir;
  fs::path root;
};

TEST_F(DRUCKEN_SUITE(WaitForPrintersTest), ReadyPrintersGetOneNulAndTheScreenStaysUntouched) {
  Open(false, false);
  WaitForPrinters();
  EXPECT_EQ(ReadAll(PrinterFile(1, false)), std::string(1, '\0'));
  if constexpr (kTwoPrinters) {
    EXPECT_EQ(ReadAll(PrinterFile(2, false)), std::string(1, '\0'));
  }
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(dos::testing::ScreenRow(row), std::string(80, ' '));
    EXPECT_EQ(dos::testing::AttrRow(row), Attrs("07", 80));
  }
}

TEST_F(DRUCKEN_SUITE(WaitForPrintersTest), MessageStaysUntilLpt1IsThereThenFortyOneBlanks) {
  Open(true, false);
  Seen seen = WaitWhileWatching();
  EXPECT_TRUE(seen.message);
  ExpectMessage(seen);
  // In the two-printer edition LPT2 is not tried while LPT1 fails.
  EXPECT_EQ(seen.lpt2WhileWaiting, "");
  EXPECT_EQ(ReadAll(PrinterFile(1, true)), std::string(1, '\0'));
  if constexpr (kTwoPrinters) {
    EXPECT_EQ(ReadAll(PrinterFile(2, false)), std::string(1, '\0'));
  }
  // The message is gone: 41 blanks, then the cursor on the next row.
  EXPECT_EQ(dos::testing::ScreenRow(7), std::string(80, ' '));
  EXPECT_EQ(dos::testing::AttrRow(7).substr(8, 82), Attrs("1F", 41));
  EXPECT_EQ(dos::WhereY(), 8);
  EXPECT_EQ(dos::WhereX(), 1);
}

TEST_F(DRUCKEN_SUITE(WaitForPrintersTest), TwoPrinterEditionWaitsForLpt2WithoutSpinning) {
  if constexpr (!kTwoPrinters) GTEST_SKIP() << "the single-printer edition has no LPT2";
  Open(false, true);
  Seen seen = WaitWhileWatching();
  EXPECT_TRUE(seen.message);
  ExpectMessage(seen);
  EXPECT_EQ(ReadAll(PrinterFile(2, true)), std::string(1, '\0'));
  // LPT1 takes a NUL on every round; each failed round on LPT2 waits the
  // device timeout, so there are few rounds, not thousands.
  std::string lpt1 = ReadAll(PrinterFile(1, false));
  EXPECT_EQ(lpt1.find_first_not_of('\0'), std::string::npos);
  EXPECT_GE(lpt1.size(), 2u);
  EXPECT_LE(static_cast<double>(lpt1.size()), seen.seconds / 0.05 + 2);
  EXPECT_EQ(dos::testing::ScreenRow(7), std::string(80, ' '));
}

}  // namespace
}  // namespace drucken
