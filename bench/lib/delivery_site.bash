# The site both delivery benchmarks run on: a ZORVA.INI whose catalogue holds
# modules M01..Mnn of library directories Mnn\ in the given number of groups,
# and the key script that marks them all and answers each group's boxes.

# write_catalogue INI MODULES GROUPS: settings at lines 40-46 (program and
# library on C:, both diskette drives A:), the catalogue from line 54.
write_catalogue() {
  local ini=$1 modules=$2 groups=$3 i m g v
  pad() { printf "%-${2}s" "$1"; }
  {
    for i in $(seq 1 39); do printf '; Benchmark\r\n'; done
    for v in C: '\ZORVA' '' C: '\LIB' A: A:; do printf '%s%s\r\n' "$(pad "" 32)" "$(pad "$v" 18)"; done
    for i in $(seq 47 53); do printf ';\r\n'; done
    for m in $(seq -f %02g 1 "$modules"); do
      g=$(( (10#$m - 1) / (modules / groups) + 1 ))
      printf '       %s %s %s %s %s %s %s\r\n' "$(pad "M$m" 8)" "$(pad "G$g" 12)" "$(pad "Modul $m" 29)" \
        "$(pad "M$m\\" 13)" "$(pad "" 18)" "$(pad "" 18)" "$(pad "" 15)"
    done
    for i in $(seq $((modules + 1)) 50); do printf '%126s\r\n' ""; done
  } >"$ini"
}

# write_keys FILE MODULES GROUPS: title box, 16 customer fields (3.5-inch), J,
# every module marked, Esc, then per group the diskette request and the
# finished box.
write_keys() {
  local file=$1 modules=$2 groups=$3 i
  {
    printf '\r'
    for i in $(seq 1 16); do [ "$i" = 11 ] && printf '3'; printf '\r'; done
    printf 'J'
    for i in $(seq 1 "$modules"); do printf '+'; done
    printf '\033'
    for i in $(seq 1 "$groups"); do printf '\r\r'; done
  } >"$file"
}
