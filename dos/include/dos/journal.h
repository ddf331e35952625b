// Notes for the delivery journal: what only the program knows of a run
// (the customer, a module staged, a diskette begun, a position added by
// hand), beside what the layer records itself.
//
// A note is an event name and its fields, each a text (CP437), a number, a
// table of texts, or a DOS path, which the journal gives with the host path
// it names ("dos_NAME" and "host_NAME"). Nothing is allocated on the
// program's side; when the site keeps no journal a note costs nothing and
// changes nothing.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "dos/text.h"

namespace dos {

class NoteField {
 public:
  enum class Kind { kText, kNumber, kTexts, kDosPath };

  template <std::size_t N>
  NoteField(const char* name, const Text<N>& text)
      : name_(name), kind_(Kind::kText), text_(text.view()) {}
  NoteField(const char* name, std::string_view text)
      : name_(name), kind_(Kind::kText), text_(text) {}
  NoteField(const char* name, long number) : name_(name), kind_(Kind::kNumber), number_(number) {}
  NoteField(const char* name, int number) : name_(name), kind_(Kind::kNumber), number_(number) {}
  // count texts of a table, from first.
  NoteField(const char* name, const String* first, int count)
      : name_(name), kind_(Kind::kTexts), texts_(first), number_(count) {}
  // A DOS path, given as "dos_NAME" and, where it names one, "host_NAME".
  template <std::size_t N>
  static NoteField Path(const char* name, const Text<N>& path) {
    NoteField f(name, path);
    f.kind_ = Kind::kDosPath;
    return f;
  }

  const char* name() const { return name_; }
  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  long number() const { return number_; }
  const String* texts() const { return texts_; }

 private:
  const char* name_;
  Kind kind_;
  std::string_view text_;
  const String* texts_ = nullptr;
  long number_ = 0;
};

// Adds the event to the run's journal.
void JournalNote(const char* event, std::initializer_list<NoteField> fields);

}  // namespace dos
