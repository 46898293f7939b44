#!/usr/bin/env bash
# Checks tools/check-layers.py on small trees: a clean tree passes with one summary line;
# each tree with one bad include or CMake link fails naming that file:line and the two
# folders, and nothing else.
set -euo pipefail
# shellcheck source=SCRIPTDIR/lib.sh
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

# Every rule used the allowed way: each folder its own list, same folder, next to the
# file, generated headers by their layer, guard/ beside src/, tests/bench/tools above
# everything, system includes ignored; links of the CMake files by target, through an
# alias, the shared root and outside libraries, comments and variables not read.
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
    put "$r" src/CMakeLists.txt '# #include "support/not-code.hpp"' \
        '# target_link_libraries(zarured_platform PUBLIC zarured_pages)' \
        'add_library(zarured_src_root INTERFACE)' \
        'target_link_libraries(zarured_src_root INTERFACE Boost::headers Threads::Threads)' \
        'function(zarured_layer name)' \
        '  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})' \
        '  add_library(${name} STATIC ${ARG_SOURCES})' \
        '  target_link_libraries(${name} PUBLIC zarured_src_root ${ARG_LINKS})' \
        'endfunction()' \
        'if(ZARURED_BUILD_GUI)' \
        '  add_executable(zarured main.cpp)' \
        '  target_link_libraries(zarured PRIVATE zarured_pages "zarured_startup" zarured_window)' \
        'endif()'
    put "$r" src/platform/CMakeLists.txt 'zarured_layer(zarured_platform SOURCES process.cpp LINKS Boost::url)'
    put "$r" src/wire/CMakeLists.txt 'zarured_layer(zarured_wire' '  SOURCES client.cpp' \
        '  LINKS Boost::json zarured_platform)  # not zarured_jobs' \
        'if(WIN32)' '  target_link_libraries(zarured_wire PUBLIC ws2_32 ${wire_extra})' 'endif()'
    put "$r" src/jobs/CMakeLists.txt 'zarured_layer(zarured_jobs SOURCES job.cpp LINKS zarured_wire zarured_platform)' \
        'add_library(zarured::jobs ALIAS zarured_jobs)'
    put "$r" src/startup/CMakeLists.txt 'zarured_layer(zarured_startup SOURCES boot.cpp LINKS zarured::jobs zarured_platform)'
    put "$r" src/ui/CMakeLists.txt 'add_library(zarured_ui INTERFACE)' \
        'target_link_libraries(zarured_ui INTERFACE zarured_src_root)' \
        'zarured_layer(zarured_window SOURCES window.cpp LINKS zarured_ui zarured_platform zarured_imgui)'
    put "$r" src/app/CMakeLists.txt 'zarured_layer(zarured_app SOURCES state.cpp LINKS zarured_ui zarured_jobs)'
    put "$r" src/pages/CMakeLists.txt 'zarured_layer(zarured_pages SOURCES pages.cpp LINKS zarured_app)'
    put "$r" cmake/dependencies.cmake 'add_library(zarured_imgui INTERFACE)'
    put "$r" guard/proxy.hpp '#pragma once' '#include "wire/client.hpp"'
    put "$r" guard/proxy.cpp '#include "proxy.hpp"' '#include "guard/proxy.hpp"' '#include "platform/process.hpp"'
    put "$r" guard/CMakeLists.txt 'add_executable(zarured_guard proxy.cpp)' \
        'target_link_libraries(zarured_guard PRIVATE zarured_wire zarured_platform)'
    put "$r" tests/CMakeLists.txt 'add_library(zarured_test_support STATIC support/fixture.cpp)' \
        'target_link_libraries(zarured_test_support PUBLIC zarured_pages zarured_guard)'
    put "$r" tests/guard/proxy_test.cpp '#include "guard/proxy.hpp"'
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
check_output "a clean tree passes with one summary line" 0 \
    '^check-layers: 28 includes in 21 files and 22 links in 9 CMake files keep to each folder.s list$' \
    "$checker" "$clean"
check_output "a clean tree prints nothing else" 0 '^1$' bash -c '"$1" "$2" 2>&1 | wc -l' _ "$checker" "$clean"

# One case a row: name | file | its lines (separated by ";") | the one line wanted.
cases=(
    'an upward include|src/wire/codec.cpp|#include "wire/client.hpp";#include "jobs/job.hpp"|src/wire/codec.cpp:2: src/wire includes src/jobs ("jobs/job.hpp"), which is not among the folders it may use: src/platform'
    'an upward include by a relative path|src/jobs/x.hpp|#include "../app/state.hpp"|src/jobs/x.hpp:1: src/jobs includes src/app ("../app/state.hpp"), which is not among the folders it may use: src/wire, src/platform'
    'a layer including main.cpp|src/pages/p.cpp|#include "../main.cpp"|src/pages/p.cpp:1: src/pages includes src/main.cpp ("../main.cpp"), which is not among'
    'a sideways include: ui including jobs|src/ui/window.cpp|#include "ui/painter.hpp";#include "jobs/job.hpp"|src/ui/window.cpp:2: src/ui includes src/jobs ("jobs/job.hpp"), which is not among the folders it may use: src/platform'
    'a sideways include: ui including startup|src/ui/painter.hpp|#pragma once;#include "startup/boot.hpp"|src/ui/painter.hpp:2: src/ui includes src/startup ("startup/boot.hpp"), which is not among the folders it may use: src/platform'
    'platform including anything of ours|src/platform/process.hpp|#include "wire/client.hpp"|src/platform/process.hpp:1: src/platform includes src/wire ("wire/client.hpp"), which is not among the folders it may use: none'
    'main.cpp including a layer off its list|src/main.cpp|#include "pages/pages.hpp";#include "wire/client.hpp"|src/main.cpp:2: src/main.cpp includes src/wire ("wire/client.hpp"), which is not among'
    'guard including a layer off its list|guard/proxy.cpp|#include "proxy.hpp";#include "jobs/job.hpp"|guard/proxy.cpp:2: guard includes src/jobs ("jobs/job.hpp"), which is not among the folders it may use: src/wire, src/platform'
    'src including guard|src/wire/client.cpp|#include "client.hpp";#include "guard/proxy.hpp"|src/wire/client.cpp:2: src/wire includes guard ("guard/proxy.hpp"), which is not among the folders it may use: src/platform'
    'main.cpp including guard by a relative path|src/main.cpp|#include "../guard/proxy.hpp"|src/main.cpp:1: src/main.cpp includes guard ("../guard/proxy.hpp"), which is not among'
    'guard including support|guard/proxy.hpp|#include "support/fixture.hpp"|guard/proxy.hpp:1: guard includes tests/support ("support/fixture.hpp"), which code under guard/ may not include'
    'a src include of support|src/jobs/job.cpp|#include "jobs/job.hpp";;#include "support/fixture.hpp"|src/jobs/job.cpp:3: src/jobs includes tests/support ("support/fixture.hpp"), which code under src/ may not include'
    'main.cpp including support|src/main.cpp|#include "support/fixture.hpp"|src/main.cpp:1: src/main.cpp includes tests/support ("support/fixture.hpp"), which code under src/ may not include'
    'a src include of tools by a relative path|src/ui/w.cpp|#include "../../tools/fake/fake.cpp"|src/ui/w.cpp:1: src/ui includes tools/fake ("../../tools/fake/fake.cpp"), which code under src/ may not include'
    'an unknown folder|src/ui/widgets.cpp|#include <vector>;#include "ui/painter.hpp";#include "widgets/button.hpp"|src/ui/widgets.cpp:3: src/ui includes widgets ("widgets/button.hpp"), which is neither a file next to it nor in a known folder'
    'a generated header without its layer|src/pages/n.cpp|#include "build_settings.hpp"|src/pages/n.cpp:1: src/pages includes build_settings.hpp ("build_settings.hpp"), which is neither'
    'an unknown folder in a test|tests/wire/t.cpp|#include "fixtures/f.hpp"|tests/wire/t.cpp:1: tests/wire includes fixtures ("fixtures/f.hpp"), which is neither'
    'bench including support|bench/b.cpp|#include "support/fixture.hpp"|bench/b.cpp:1: bench includes tests/support ("support/fixture.hpp"), which bench may not include'
    'a file of src outside the layers|src/misc/m.cpp|#include "wire/client.hpp"|src/misc/m.cpp: in no layer'
    'a sideways link: ui linking jobs|src/ui/CMakeLists.txt|add_library(zarured_ui INTERFACE);zarured_layer(zarured_window SOURCES window.cpp;  LINKS zarured_ui zarured_jobs)|src/ui/CMakeLists.txt:3: src/ui links src/jobs (zarured_jobs), which is not among the folders it may use: src/platform'
    'an upward link in target_link_libraries, on the line of the library|src/wire/CMakeLists.txt|zarured_layer(zarured_wire SOURCES client.cpp LINKS zarured_platform);if(WIN32);  target_link_libraries(zarured_wire;    PUBLIC;    ws2_32;    zarured_app);endif()|src/wire/CMakeLists.txt:6: src/wire links src/app (zarured_app), which is not among the folders it may use: src/platform'
    'a link through an alias|src/ui/CMakeLists.txt|add_library(zarured_ui INTERFACE);target_link_libraries(zarured_ui INTERFACE zarured::jobs)|src/ui/CMakeLists.txt:2: src/ui links src/jobs (zarured::jobs), which is not among'
    'a link in a quoted argument|src/platform/CMakeLists.txt|zarured_layer(zarured_platform SOURCES process.cpp LINKS "zarured_wire")|src/platform/CMakeLists.txt:1: src/platform links src/wire (zarured_wire), which is not among the folders it may use: none'
    'the program linking a layer off its list|src/CMakeLists.txt|add_library(zarured_src_root INTERFACE);add_executable(zarured main.cpp);target_link_libraries(zarured PRIVATE zarured_pages zarured_wire)|src/CMakeLists.txt:3: src/main.cpp links src/wire (zarured_wire), which is not among'
    'src linking the test support|src/jobs/CMakeLists.txt|zarured_layer(zarured_jobs SOURCES job.cpp LINKS zarured_wire zarured_test_support)|src/jobs/CMakeLists.txt:1: src/jobs links tests (zarured_test_support), which code under src/ may not link'
    'guard linking a layer off its list|guard/CMakeLists.txt|add_executable(zarured_guard proxy.cpp);target_link_libraries(zarured_guard PRIVATE zarured_wire zarured_jobs)|guard/CMakeLists.txt:2: guard links src/jobs (zarured_jobs), which is not among the folders it may use: src/wire, src/platform'
    'src linking guard|src/wire/CMakeLists.txt|zarured_layer(zarured_wire SOURCES client.cpp LINKS zarured_platform zarured_guard)|src/wire/CMakeLists.txt:1: src/wire links guard (zarured_guard), which is not among the folders it may use: src/platform'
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
