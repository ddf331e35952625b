// What the copy tests share: file contents made from a seed, and CopyFileSet
// run to its return or its stop, on drive C: with \ZV1 and a headless console.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dos/program.h"
#include "dos/testing/testing.h"
#include "support/host_files.h"
#include "test_program_site.h"
#include "zorva/zorva.h"

namespace zorva_test {

using testsupport::Bytes;

class TransferTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(site.c() / "ZV1");
    dos::testing::StartHeadless();
    zorva::DiskCount = 0;
    zorva::TotalDisks = 0;
  }
  // Runs CopyFileSet and returns the exit code of a stop, or -1 when it returned.
  int Copy(const char* from, const char* to, bool toDiskette) {
    try {
      zorva::CopyFileSet(from, "*.*", to, toDiskette);
    } catch (const dos::HaltRequest& h) {
      return h.code;
    }
    return -1;
  }
  TempSite site;
};

}  // namespace zorva_test
