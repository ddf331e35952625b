# tree_files ROOT: the files of the source tree, one a line, relative to
# ROOT: those git tracks or would add where ROOT is a checkout, otherwise
# (an unpacked source package) every file outside builds and the packaging's
# own output.
tree_files() {
  if git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$1" ls-files --cached --others --exclude-standard |
      while IFS= read -r f; do [ -f "$1/$f" ] && [ ! -L "$1/$f" ] && printf '%s\n' "$f"; done
  else
    (cd "$1" && find . \( -path './build*' -o -path './obj-*' -o -path './.git' -o -path './debian/.debhelper' \
       -o -path './debian/tmp' -o -path './debian/zorva' -o -path './debian/zorva-dbgsym' \) -prune -o -type f -print | sed 's|^\./||' | sort)
  fi
}
