# Checks of the delivery journal a run leaves in a site's ledger directory
# (after e2e.bash), read with jq, not with our own reader.

# journal_parses DIR: there is a journal, and every line of every journal is
# one whole JSON object with the fields every event has, ending in a line end.
journal_parses() {
  local f line
  compgen -G "$1/*.ndjson" > /dev/null || fail "no journal in $1"
  for f in "$1"/*.ndjson; do
    [ "$(tail -c 1 "$f" | od -An -c | tr -d ' ')" = '\n' ] || fail "$f does not end with a whole line"
    while IFS= read -r line; do
      jq -e 'type == "object" and .v == 1 and (.run | test("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
             and (.t | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{3}Z$")) and (.pid | type) == "number"
             and (.prog | type) == "string" and (.ev | type) == "string"' <<< "$line" > /dev/null ||
        fail "a line of $f is no whole journal event: $line"
    done < "$f"
  done
}

# journal_events DIR: every event of every journal, one JSON array.
journal_events() { cat "$1"/*.ndjson | jq -s .; }

# journal_has DIR FILTER WHAT: some event satisfies the jq FILTER.
journal_has() {
  journal_events "$1" | jq -e "any(.[]; $2)" > /dev/null || fail "the journal has no $3"
}

# journal_has_file DIR FILE: a "file" event names FILE (read back from a
# diskette) with the SHA-256 sha256sum gives of it.
journal_has_file() {
  local name sum
  name=$(basename "$2")
  sum=$(sha256sum < "$2" | cut -d ' ' -f 1)
  journal_events "$1" | jq -e --arg n "${name^^}" --arg s "$sum" \
    'any(.[]; .ev == "file" and .name == $n and .sha256 == $s)' > /dev/null ||
    fail "the journal has no file $name with sha256 $sum: $(journal_events "$1" | jq -c '.[] | select(.ev == "file") | [.name, .sha256]')"
}
