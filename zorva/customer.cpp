// The customer form, its sixteen fields and the customer file ZORVA.KUN.
#include "dos/console.h"
#include "dos/journal.h"
#include "zorva/zorva.h"

namespace zorva {

namespace {

// The values live here only until ZORVA.KUN is written; DRUCKEN and the
// commissioning run read them back from the file.
struct CustomerRecord {
  String CustomerNo, Salutation, Name1, Name2, Street, City, Phone, Fax, DiskFormat, Identifier,
      OutputDevice, InputDevice, OutputPort, InputPort, Reference, Clerk;
};

void EditAllFields(CustomerRecord& c) {
  screen::ShowStatus("Bitte geben Sie ein ...");
  screen::EditField(56, 2, 6, c.CustomerNo, c.CustomerNo);
  screen::EditField(56, 4, 10, c.Reference, c.Reference);
  screen::EditField(56, 6, 4, c.Clerk, c.Clerk);
  screen::EditField(17, 4, 14, c.Salutation, c.Salutation);
  screen::EditField(17, 5, 22, c.Name1, c.Name1);
  screen::EditField(17, 6, 22, c.Name2, c.Name2);
  screen::EditField(17, 7, 22, c.Street, c.Street);
  screen::ShowStatus("Vergiß mein nicht die Postleitzahl!"_cp);
  screen::EditField(17, 8, 22, c.City, c.City);
  screen::ShowStatus("Bitte geben Sie ein ...");
  screen::EditField(17, 9, 20, c.Phone, c.Phone);
  if (c.Phone == "0") c.Phone.Clear();
  screen::ShowStatus("Bitte ohne Vorwahl eingeben");
  screen::EditField(56, 9, 10, c.Fax, c.Fax);
  if (c.Fax == "/") c.Fax.Clear();
  screen::ShowStatus("[3] für 3,5\"- oder [5] für 5,25\"-Disketten eingeben"_cp);
  screen::EditField(31, 11, 1, c.DiskFormat, c.DiskFormat);
  screen::ShowStatus("Kennungs-Buchstaben eingeben");
  screen::EditField(56, 11, 1, c.Identifier, c.Identifier);
  screen::ShowStatus("Bitte Gerätekürzel verwenden"_cp);
  screen::EditField(31, 13, 5, c.OutputDevice, c.OutputDevice);
  screen::ShowStatus("An welchen Port wird das Gerät angeschlossen?"_cp);
  screen::EditField(56, 13, 1, c.OutputPort, c.OutputPort);
  c.OutputDevice = UpperCaseText(c.OutputDevice);
  screen::ShowStatus("Bitte Gerätekürzel verwenden"_cp);
  screen::EditField(31, 14, 5, c.InputDevice, c.InputDevice);
  c.InputDevice = UpperCaseText(c.InputDevice);
  screen::ShowStatus("An welchen Port wird das Gerät angeschlossen?"_cp);
  screen::EditField(56, 14, 1, c.InputPort, c.InputPort);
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
  for (int i = 0; i < 16; ++i) written[i] = StripTrailingBlanks(*lines[i]);
  dos::JournalNote("customer", {{"lines", written, 16}, {"number", written[0]}});
  screen::ClearStatus();
}

}  // namespace

String UpperCaseText(const String& text) {
  String r = text;
  for (int i = 1; i <= r.Length(); ++i)
    if (r[i] >= 'a' && r[i] <= 'z') r[i] = static_cast<char>(r[i] - 'a' + 'A');
  return r;
}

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
    if (key == 'J' || key == 'j') break;
    // A cursor or function key is one answer, not two: its scan code would
    // otherwise be typed into the first field.
    if (key == 0) dos::ReadKey();
  }
  SaveCustomerFile(c);
}

}  // namespace zorva
