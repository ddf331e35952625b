#!/usr/bin/env bash
# zorva-ledger export: the fixture delivery as SPDX 2.3 (every field SPDX
# requires of a document and of a file) and as CycloneDX 1.5, validated by
# the CycloneDX project's own JSON validator (@cyclonedx/cyclonedx-library,
# which ./run-tests installs into the build).
set -euo pipefail
# shellcheck source=tests/e2e/lib/e2e.bash
source "$SOURCE_ROOT/tests/e2e/lib/e2e.bash"
# shellcheck source=tests/ledger/lib/ledger.bash
source "$SOURCE_ROOT/tests/ledger/lib/ledger.bash"

site=$WORK/site
make_site "$site"
put_journal delivery.ndjson "$site/ledger"
expect_exit 0 "$LEDGER" --site "$site" ingest -q
[ ! -s "$WORK/out" ] || fail "ingest -q said: $(cat "$WORK/out")"

# What the journal recorded, file by file: name sha256 sha1.
jq -r 'select(.ev == "file" and .name != "WEG.TMP") | "\(.name) \(.sha256) \(.sha1)"' \
  "$LEDGER_FIXTURES/delivery.ndjson" | sort > "$WORK/recorded"

# SPDX 2.3.
expect_exit 0 "$LEDGER" --site "$site" export 3f2a --format spdx-json -o "$WORK/spdx.json"
spdx=$WORK/spdx.json
jq -e '.spdxVersion == "SPDX-2.3" and .dataLicense == "CC0-1.0" and .SPDXID == "SPDXRef-DOCUMENT"
       and (.name | length > 0) and (.documentNamespace | test("^[a-z]+:[^#]+$"))
       and (.creationInfo.created | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"))
       and (.creationInfo.creators | (length > 0) and all(.[]; test("^(Tool|Person|Organization): .+")))' \
  "$spdx" >/dev/null || fail "SPDX document fields: $(head -c 600 "$spdx")"
jq -e '(.files | length == 4) and (.files | all(
         (.fileName | startswith("./")) and (.SPDXID | test("^SPDXRef-[A-Za-z0-9.-]+$"))
         and any(.checksums[]; .algorithm == "SHA1" and (.checksumValue | test("^[0-9a-f]{40}$")))))
       and ([.files[].SPDXID, .packages[].SPDXID, .SPDXID] | length == (unique | length))
       and (.packages | all(.name and .SPDXID and .downloadLocation))
       and ([.relationships[] | select(.relationshipType == "CONTAINS")] | length == 4)' \
  "$spdx" >/dev/null || fail "SPDX file fields: $(cat "$spdx")"
jq -r '.files[] | "\(.fileName | split("/") | last) \(.checksums[] | select(.algorithm == "SHA256") | .checksumValue) \(.checksums[] | select(.algorithm == "SHA1") | .checksumValue)"' \
  "$spdx" | sort | cmp - "$WORK/recorded" || fail "SPDX hashes differ from the journal's"

# CycloneDX 1.5, to standard output.
expect_exit 0 "$LEDGER" --site "$site" --format cyclonedx-json export 1
cp "$WORK/out" "$WORK/bom.json"
jq -r '.components[] | "\(.name | split("/") | last) \(.hashes[] | select(.alg == "SHA-256") | .content) \(.hashes[] | select(.alg == "SHA-1") | .content)"' \
  "$WORK/bom.json" | sort | cmp - "$WORK/recorded" || fail "CycloneDX hashes differ from the journal's"
expect_exit 1 "$LEDGER" --site "$site" export 99 --format cyclonedx-json

validator=$BUILD_DIR/npm/node_modules/@cyclonedx/cyclonedx-library
if [ ! -d "$validator" ] || ! command -v node >/dev/null; then
  echo "SKIP: the CycloneDX validator is not installed in $BUILD_DIR/npm (./run-tests installs it with npm)" >&2
  exit 77
fi
cat > "$WORK/validate.js" <<'JS'
const fs = require('fs');
const CDX = require(process.argv[2]);
const validator = new CDX.Validation.JsonStrictValidator(CDX.Spec.Version.v1dot5);
validator.validate(fs.readFileSync(process.argv[3], 'utf8')).then(
  (errors) => {
    if (errors === null) { console.log('valid'); return; }
    console.log(JSON.stringify(errors, null, 2));
    process.exit(1);
  },
  (err) => { console.log(String(err)); process.exit(2); });
JS
node "$WORK/validate.js" "$validator" "$WORK/bom.json" > "$WORK/valid" 2>&1 ||
  fail "the CycloneDX validator refuses the export: $(cat "$WORK/valid")"
[ "$(cat "$WORK/valid")" = valid ] || fail "validator: $(cat "$WORK/valid")"
# The validator does refuse a broken document.
jq '.components[0].hashes[0].alg = "MD4"' "$WORK/bom.json" > "$WORK/broken.json"
if node "$WORK/validate.js" "$validator" "$WORK/broken.json" >/dev/null 2>&1; then
  fail "the validator takes a broken document"
fi

test_pass "ledger export: SPDX 2.3 fields and hashes, CycloneDX valid"
