// The test library: in-process runs on a console of queued keys. Linked into
// the test programs only, never into a program of the suite.

#include "dos/testing/testing.h"

#include <deque>

#include "dos/console/backend.h"
#include "dos/console/screen_dump.h"

namespace dos::testing {
namespace {

// Key codes from a queue; when it runs dry, a read acts as Ctrl-Break.
class ScriptBackend : public detail::SilentBackend {
 public:
  bool KeyAvailable() override { return true; }
  int ReadCode() override {
    if (keys.empty()) return -1;
    int c = keys.front();
    keys.pop_front();
    return c;
  }
  void DropKeys() override { keys.clear(); }

  std::deque<unsigned char> keys;
};

ScriptBackend* script = nullptr;  // owned by the console

}  // namespace

void StartHeadless(std::string_view keys) {
  auto b = std::make_unique<ScriptBackend>();
  script = b.get();
  detail::ResetConsole(std::move(b));
  QueueKeys(keys);
}

void QueueKeys(std::string_view keys) {
  if (script == nullptr || detail::CurrentBackend() != script) return;
  for (char c : keys) script->keys.push_back(static_cast<unsigned char>(c));
}

std::size_t PendingKeys() {
  return script != nullptr && detail::CurrentBackend() == script ? script->keys.size() : 0;
}

std::string ScreenRow(int row) { return detail::ScreenText(row); }
std::string AttrRow(int row) { return detail::ScreenAttrs(row); }

const std::vector<std::string>& SoundEvents() { return detail::SoundLog(); }

int Bells() {
  int n = 0;
  for (const auto& e : detail::SoundLog()) n += e == "bell";
  return n;
}

std::string Repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

}  // namespace dos::testing
