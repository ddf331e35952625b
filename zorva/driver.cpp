// The main sequence of ZORVA: every phase once, in a fixed order.
#include "dos/console.h"
#include "zorva/zorva.h"

namespace zorva {

bool NoModuleSelected = true;

namespace {

void TitleBox() {
  dos::TextBackground(2);
  dos::TextColor(15);
  OpenBox();
  dos::WriteLn();
  dos::WriteLn("          ZORVA V 1.0");
  dos::WriteLn();
  dos::WriteLn("   VELM EDV Softwareentwicklung");
  // At most 32 characters: a full 33-character line wraps before its line
  // end and pushes the rest of the box text onto the bottom edge.
  dos::WriteLn("   Lieferprogramme & Support");
  dos::WriteLn("   (c) VELM EDV");
  // The operator presses Enter; whatever is typed before it is ignored.
  dos::ReadLn();
  dos::TextColor(15);
  dos::TextBackground(1);
  CloseBox();
}

void RunFinalProgram() {
  if (Config.FinalProgram.empty()) return;
  String message = "Ausführen des externen Programms "_cp + Config.FinalProgram;
  screen::ShowStatusInPlace(message);
  String commandLine = Config.FinalProgram;
  RunExternal(commandLine);
  dos::ClrScr();
}

}  // namespace

int ZorvaMain() {
  screen::InitScreenUnit();
  NoModuleSelected = true;
  screen::PRGNAME = "Softwarekommissionierung (ZORVA) V 1.0";
  screen::DrawFrame();
  TitleBox();
  ReadConfiguration();
  ShowCustomerForm();
  EnterCustomerData();
  SelectModules();
  CommissioningRun();
  if (!NoModuleSelected) RunFinalProgram();
  Text<13> printing = "DRUCKEN.EXE";
  RunExternal(String(printing));
  dos::Delay(1000);
  screen::ResetScreen();
  return 0;
}

}  // namespace zorva
