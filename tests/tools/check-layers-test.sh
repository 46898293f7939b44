#!/usr/bin/env bash
# Checks tools/check-layers.py on small trees: a clean tree passes with one summary line;
# each tree with one bad include fails naming that file:line and the two folders, and
# nothing else.
set -euo pipefail
source "$(dirname -- "${BASH_SOURCE[0]}")/lib.sh"

checker="$repo_root/tools/check-layers.py"
work="$(mktemp -d /tmp/check-layers-test.XXXXXX)"
trap 'rm -rf -- "$work"' EXIT

# put ROOT FILE LINE...: writes FILE below ROOT, one argument a line.
put() {
    local root="$1" file="$2"
    shift 2
    mkdir -p -- "$(dirname -- "$root/$file")"
    printf '%s\n' "$@" > "$root/$file"
}

# Every rule used the allowed way: downward, same layer, next to the file, generated
# headers by their layer, tests/bench/tools above everything, system includes ignored.
clean_tree() {
    local r="$1"
    put "$r" src/platform/process.hpp '#pragma once' '#include <string>'
    put "$r" src/wire/client.hpp '#pragma once' '#include "platform/process.hpp"'
    put "$r" src/wire/client.cpp '#include "client.hpp"' '#include "wire/client.hpp"'
    put "$r" src/jobs/job.hpp '#  include "wire/client.hpp"'
    put "$r" src/startup/boot.cpp '#include "jobs/job.hpp"' '#include "platform/process.hpp"'
    put "$r" src/ui/painter.hpp '#pragma once'
    put "$r" src/app/state.hpp '#include "ui/painter.hpp"' '#include "../ui/painter.hpp"'
    put "$r" src/app/state.cpp '#include "app/state.hpp"' '#include "app/build_settings.hpp"'
    put "$r" src/app/build_settings.hpp.in '#pragma once'
    put "$r" src/pages/pages.hpp '#include "app/state.hpp"' '// #include "nowhere/old.hpp"'
    put "$r" src/main.cpp '#include "pages/pages.hpp"' '#include "platform/process.hpp"' '#include <cstdio>'
    put "$r" src/CMakeLists.txt '# #include "support/not-code.hpp"'
    put "$r" tests/support/fixture.hpp '#include "pages/pages.hpp"' '#include "support/painter_log.hpp"'
    put "$r" tests/support/painter_log.hpp '#include "ui/painter.hpp"'
    put "$r" tests/wire/peer.hpp '#include "wire/client.hpp"'
    put "$r" tests/wire/client_test.cpp '#include "support/fixture.hpp"' '#include "peer.hpp"' \
        '#include "wire/pull_summary.hpp"'
    put "$r" bench/client_bench.cpp '#include "pages/pages.hpp"' '#include "bench_util.hpp"'
    put "$r" bench/bench_util.hpp '#pragma once'
    put "$r" tools/fake/fake.cpp '#include "platform/process.hpp"'
}

clean="$work/clean"
clean_tree "$clean"
check_output "a clean tree passes with one summary line" 0 '^check-layers: 23 includes in 18 files ' \
    "$checker" "$clean"
check_output "a clean tree prints nothing else" 0 '^1$' bash -c '"$1" "$2" 2>&1 | wc -l' _ "$checker" "$clean"

# One case a row: name | file | its lines (separated by ";") | the one line wanted.
cases=(
    'an upward include|src/wire/codec.cpp|#include "wire/client.hpp";#include "jobs/job.hpp"|src/wire/codec.cpp:2: src/wire includes src/jobs ("jobs/job.hpp"), which is above it'
    'an upward include by a relative path|src/jobs/x.hpp|#include "../app/state.hpp"|src/jobs/x.hpp:1: src/jobs includes src/app ("../app/state.hpp"), which is above it'
    'a layer including main.cpp|src/pages/p.cpp|#include "../main.cpp"|src/pages/p.cpp:1: src/pages includes src/main.cpp ("../main.cpp"), which is above it'
    'a src include of support|src/jobs/job.cpp|#include "jobs/job.hpp";;#include "support/fixture.hpp"|src/jobs/job.cpp:3: src/jobs includes tests/support ("support/fixture.hpp"), which code under src/ may not include'
    'main.cpp including support|src/main.cpp|#include "support/fixture.hpp"|src/main.cpp:1: src/main.cpp includes tests/support ("support/fixture.hpp"), which code under src/ may not include'
    'a src include of tools by a relative path|src/ui/w.cpp|#include "../../tools/fake/fake.cpp"|src/ui/w.cpp:1: src/ui includes tools/fake ("../../tools/fake/fake.cpp"), which code under src/ may not include'
    'an unknown folder|src/ui/widgets.cpp|#include <vector>;#include "ui/painter.hpp";#include "widgets/button.hpp"|src/ui/widgets.cpp:3: src/ui includes widgets ("widgets/button.hpp"), which is neither a file next to it nor in a known folder'
    'a generated header without its layer|src/pages/n.cpp|#include "build_settings.hpp"|src/pages/n.cpp:1: src/pages includes build_settings.hpp ("build_settings.hpp"), which is neither'
    'an unknown folder in a test|tests/wire/t.cpp|#include "fixtures/f.hpp"|tests/wire/t.cpp:1: tests/wire includes fixtures ("fixtures/f.hpp"), which is neither'
    'bench including support|bench/b.cpp|#include "support/fixture.hpp"|bench/b.cpp:1: bench includes tests/support ("support/fixture.hpp"), which bench may not include'
    'a file of src outside the layers|src/misc/m.cpp|#include "wire/client.hpp"|src/misc/m.cpp: in no layer'
)
for row in "${cases[@]}"; do
    IFS='|' read -r name file lines want <<<"$row"
    tree="$work/case"
    rm -rf -- "$tree"
    cp -a -- "$clean" "$tree"
    IFS=';' read -r -a content <<<"$lines"
    put "$tree" "$file" "${content[@]}"
    out="$("$checker" "$tree" 2>/dev/null)" && status=0 || status=$?
    if ((status != 1)); then
        fail "$name: exit status $status, wanted 1; output: $out"
    elif [[ $out != "$want"* ]]; then
        fail "$name: wanted a line starting $want; got: $out"
    elif [[ $out == *$'\n'* ]]; then
        fail "$name: more than the one offending line: $out"
    else
        pass "$name"
    fi
done

check_output "a folder without src/ is refused" 2 "no src/ folder" "$checker" "$work/nothing"
check "the repository is the default root" bash -c '[[ "$("$1" 2>&1)" == "$("$1" "$2" 2>&1)" ]]' _ "$checker" "$repo_root"

finish
