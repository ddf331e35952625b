// Inside the host-directory drive: DOS attributes of host files.
//
// Read-only is the owner's write permission, for every user: root too is
// kept from writing a read-only file or into a read-only directory. Hidden,
// system and archive live in the extended attribute user.DOSATTRIB ("0x22"
// as text, as Samba keeps it, or a single byte); without one a file has
// archive set and a directory nothing.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace dos::detail {

inline bool ReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// The hidden, system and archive bits a file keeps, -1 when it keeps none.
[[nodiscard]] int ReadDosAttrib(const std::string& host);

// The DOS attribute byte a file keeps in its extended attribute, remembered
// per file while its change time holds: setting the attribute (or the mode)
// moves the change time, so a change by anyone shows. A change time within a
// tick of the host clock may not have moved yet; such a file is asked again.
class AttribMemo {
 public:
  // read asks the host: the byte, or -1 when the file has none.
  [[nodiscard]] int Get(const std::string& path, const struct stat& st,
                        int (*read)(const std::string&));
  void Forget() { seen_.clear(); }

 private:
  struct Key {
    dev_t dev;
    ino_t ino;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.ino) * 31 +
                                        static_cast<std::uint64_t>(k.dev));
    }
  };
  struct ChangeLine {
    struct timespec ctime {};
    int value = -1;
  };
  std::unordered_map<Key, ChangeLine, KeyHash> seen_;
};

// The DOS attributes of the host file host seen as st. memo: where a search
// remembers the extended attributes of the files it met.
std::uint8_t HostAttr(const std::string& host, const struct stat& st, AttribMemo* memo = nullptr);
// The same from the byte the extended attribute holds (ReadDosAttrib).
std::uint8_t AttrOf(const struct stat& st, int x);

// Gives the host file host (seen as st) the DOS attributes attr: the mode
// for read-only, the extended attribute for the rest. 0 or a DOS error code.
[[nodiscard]] int SetHostAttr(const std::string& host, const struct stat& st, std::uint8_t attr);

}  // namespace dos::detail
