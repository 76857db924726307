#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what ships:
#   - the installed files are exactly the rows of the README's layout table;
#   - the programs and the plug-in carry their "$Id: <name>, v<version> ... Quorvex Co Ltd $" text
#     under the symbol the desktop SDK reads (the deliverables are not stripped);
#   - the two shared libraries export exactly the symbols listed beside this script.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build="$1"
source="$2"
here="$source/tests/install"

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAILED: cmake --install"
  exit 1
fi
rm -f "$prefix.log"

# The README's table: rows "| `path` | what |" between its heading and the next blank line.
documented="$(awk '/^## Layout after `cmake --install`/ { table = 1; next }
                   table && /^## / { exit }
                   table && /^\| `/ { split($0, cells, "`"); print cells[2] }' "$source/README.md" | sort)"
installed="$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)"
[ -n "$documented" ] || fail "no layout table found in README.md"
missing_rows="$(comm -13 <(echo "$documented") <(echo "$installed"))"
extra_rows="$(comm -23 <(echo "$documented") <(echo "$installed"))"
[ -z "$missing_rows" ] || fail "installed but not in the README's layout table:"$'\n'"$missing_rows"
[ -z "$extra_rows" ] || fail "in the README's layout table but not installed:"$'\n'"$extra_rows"

# Version texts, read from the files as the desktop SDK reads them: the static "version" text.
company="Quorvex Co Ltd"
for entry in bin/Bootrun:Bootrun bin/Tidyhook:Tidyhook \
             lib/libWexaSDKIdentityWrapper.so:WexaSDKIdentityWrapper; do
  file="$prefix/${entry%%:*}"
  name="${entry#*:}"
  # grep reads all of nm's output (no -q), so pipefail never sees nm end on a broken pipe.
  if ! nm "$file" 2>/dev/null | grep -E ' [rRdD] _ZL7version$' >/dev/null; then
    fail "$file has no symbol _ZL7version (stripped?)"
    continue
  fi
  text="$(strings -a "$file" | grep -E '^\$Id: ' || true)"
  if ! grep -qxE "\\\$Id: $name, v[0-9]+(\\.[0-9]+){3} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} $company \\\$" <<<"$text"; then
    fail "$file: version text \"$text\" is not \"\$Id: $name, v<version> <date> <time> $company \$\""
  fi
done

# Exactly the exported interface: nothing missing, nothing leaked.
for lib in libQvxIdentitySDK libWexaSDKIdentityWrapper; do
  exported="$(nm -D --defined-only "$prefix/lib/$lib.so" | awk '{ print $3 }' | sort)"
  difference="$(diff <(sort "$here/$lib.symbols") <(echo "$exported"))"
  [ -z "$difference" ] || fail "$lib.so exports differ from $lib.symbols (< expected, > exported):"$'\n'"$difference"
done

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "install layout, version texts and exports: ok"
