// The customer form, its sixteen fields and the customer file ZORVA.KUN.
#include "dos/console.h"
#include "dos/journal.h"
#include "zorva/zorva.h"

namespace zorva {

namespace {

// The values live here only until ZORVA.KUN is written; DRUCKEN and the
// commissioning run read them back from the file.
struct CustomerRecord {
  // DiskFormat decides the drive of the whole delivery: DeliverGroup takes Drive35 for "3" and
  // Drive525 for anything else, an empty entry included.
  String CustomerNo, Salutation, Name1, Name2, Street, City, Phone, Fax, DiskFormat, Identifier,
      OutputDevice, InputDevice, OutputPort, InputPort, Reference, Clerk;
};

// Every field goes into ZORVA.KUN, a text file.
void EditCustomerField(int column, int row, int width, String& value) {
  // The same variable is given for both text arguments, so the editor is handed what the field
  // holds from the presets or an earlier round.
  screen::EditField(column, row, width, value, value, screen::FieldUse::kTextFile);
}

// Columns and rows must match the labels ShowCustomerForm draws. The order is that of the entry,
// not of the screen: the customer number, reference and clerk on the right come before the address
// on the left.
void EditAllFields(CustomerRecord& c) {
  screen::ShowStatus("Bitte geben Sie ein ...");
  EditCustomerField(56, 2, 6, c.CustomerNo);
  EditCustomerField(56, 4, 10, c.Reference);
  EditCustomerField(56, 6, 4, c.Clerk);
  EditCustomerField(17, 4, 14, c.Salutation);
  EditCustomerField(17, 5, 22, c.Name1);
  EditCustomerField(17, 6, 22, c.Name2);
  EditCustomerField(17, 7, 22, c.Street);
  screen::ShowStatus("Vergiß mein nicht die Postleitzahl!"_cp);
  EditCustomerField(17, 8, 22, c.City);
  screen::ShowStatus("Bitte geben Sie ein ...");
  EditCustomerField(17, 9, 20, c.Phone);
  // A value still equal to the preset "0" counts as no phone number. It is saved as an empty line,
  // and another round starts from an empty field instead of the 0.
  if (c.Phone == "0") c.Phone.Clear();
  screen::ShowStatus("Bitte ohne Vorwahl eingeben");
  EditCustomerField(56, 9, 10, c.Fax);
  if (c.Fax == "/") c.Fax.Clear();
  screen::ShowStatus("[3] für 3,5\"- oder [5] für 5,25\"-Disketten eingeben"_cp);
  // Column 31 is the blank just before ",x Zoll" on the form, so an entry of 3 reads there as "3,x
  // Zoll".
  EditCustomerField(31, 11, 1, c.DiskFormat);
  screen::ShowStatus("Kennungs-Buchstaben eingeben");
  EditCustomerField(56, 11, 1, c.Identifier);
  screen::ShowStatus("Bitte Gerätekürzel verwenden"_cp);
  EditCustomerField(31, 13, 5, c.OutputDevice);
  screen::ShowStatus("An welchen Port wird das Gerät angeschlossen?"_cp);
  EditCustomerField(56, 13, 1, c.OutputPort);
  c.OutputDevice = UpperCaseText(c.OutputDevice);
  screen::ShowStatus("Bitte Gerätekürzel verwenden"_cp);
  EditCustomerField(31, 14, 5, c.InputDevice);
  c.InputDevice = UpperCaseText(c.InputDevice);
  screen::ShowStatus("An welchen Port wird das Gerät angeschlossen?"_cp);
  EditCustomerField(56, 14, 1, c.InputPort);
}

void SaveCustomerFile(const CustomerRecord& c) {
  screen::ShowStatus("Speichern der Kundendaten");
  dos::TextFile kun;
  kun.Assign("ZORVA.KUN");
  kun.Rewrite();
  // The order of the file, not of the form: devices before ports, Reference
  // and Clerk last.
  const String* lines[] = {&c.CustomerNo, &c.Salutation, &c.Name1,        &c.Name2,
                           &c.Street,     &c.City,       &c.Phone,        &c.Fax,
                           &c.DiskFormat, &c.Identifier, &c.OutputDevice, &c.InputDevice,
                           &c.OutputPort, &c.InputPort,  &c.Reference,    &c.Clerk};
  for (const String* line : lines) kun.WriteLn(StripTrailingBlanks(*line));
  kun.Close();
  String written[16];
  // The journal gets the same stripped values in the same order as the file, and only after the
  // file is closed.
  for (int i = 0; i < 16; ++i) written[i] = StripTrailingBlanks(*lines[i]);
  dos::JournalNote("customer", {{"lines", written, 16}, {"number", written[0]}});
  screen::ClearStatus();
}

}  // namespace

// Works on a copy and changes a to z only; digits and umlauts stay as they are, so "ab1ü" becomes
// "AB1ü".
String UpperCaseText(const String& text) {
  String r = text;
  for (int i = 1; i <= r.Length(); ++i)
    if (r[i] >= 'a' && r[i] <= 'z') r[i] = static_cast<char>(r[i] - 'a' + 'A');
  return r;
}

// Each WriteLn fills one row from the top, so the customer number label lands on row 2 and the
// input device on row 14. Adding or removing a line here shifts the labels away from the rows used
// in EditAllFields.
void ShowCustomerForm() {
  static constexpr const char* kBlank =
      "                                                                           ";
  dos::ClrScr();
  dos::TextColor(7);
  dos::WriteLn(kBlank);
  dos::WriteLn("    Kundennummer/Lizenznummer........................:                     ");
  dos::WriteLn(kBlank);
  dos::WriteLn("    Anrede....:                             Bezug....:                     ");
  dos::WriteLn("    Name......:                             Bearbei-                       ");
  dos::WriteLn("    Name......:                             ter......:                     ");
  dos::WriteLn("    Strasse...:                                                            ");
  dos::WriteLn("    Ort.......:                                                            ");
  dos::WriteLn("    Telefon...:                             Fax......:                     ");
  dos::WriteLn(kBlank);
  dos::WriteLn("    Diskettenformat.........:  ,x Zoll      Kennung..:                     ");
  dos::WriteLn(kBlank);
  dos::WriteLn("    Ausgabegerät (Drucker)..:               an COM ..:                     "_cp);
  dos::WriteLn("    Eingabegerät (Tablett)..:               an COM ..:                     "_cp);
}

// Runs through the whole form again until the operator answers J or j. The record lives outside
// the loop, so a new round keeps the earlier entries, and nothing is written before the
// confirmation. The file must exist before CommissioningRun delivers a group, which reads the
// diskette format from it.
void EnterCustomerData() {
  CustomerRecord c;
  c.Phone = "0";
  c.Fax = "/";
  c.DiskFormat = "5";
  c.OutputPort = "1";
  c.InputPort = "2";
  for (;;) {
    EditAllFields(c);
    screen::ShowStatus("Sind alle Eingaben korrekt? (J/N)");
    std::uint8_t key = dos::ReadKey();
    // One code, as every single-key read takes: of a cursor key the 0 is
    // the answer and its scan code the first key of the form again.
    if (key == 'J' || key == 'j') break;
  }
  SaveCustomerFile(c);
}

}  // namespace zorva
