# shellcheck shell=bash
# How scripts/windows-deps.sh builds the libraries of the Windows cross-build from
# their unpacked sources: sourced, not run. The cache key holds a digest of this
# file, so that a change here builds anew.

# windows_deps_build ROOT SOURCES OUT WORK JOBS: builds GLFW, Dear ImGui (with its
# GLFW and OpenGL 3 backends) and OpenSSL from SOURCES/{glfw3,imgui,openssl}, and
# Boost.JSON and Boost.URL from the host's Boost headers, as static libraries for
# x86_64-w64-mingw32 into OUT, with their licences in
# OUT/share/licenses/. Logs go to WORK/*.log; on failure the end of the log is shown.
windows_deps_build() {
    local root=$1 src=$2 out=$3 work=$4 jobs=$5 step
    local cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$out" -DCMAKE_PREFIX_PATH="$out" -DZARURED_WINDOWS_DEPS="$out")

    step=$SECONDS
    if ! {
        cmake -S "$src/glfw3" -B "$work/build-glfw" "${cmake_cross[@]}" -DBUILD_SHARED_LIBS=OFF \
            -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF -DGLFW_INSTALL=ON &&
            cmake --build "$work/build-glfw" -j "$jobs" && cmake --install "$work/build-glfw"
    } >"$work/glfw.log" 2>&1; then
        tail -n 40 "$work/glfw.log" >&2
        echo "GLFW failed" >&2
        return 1
    fi
    echo "GLFW built in $((SECONDS - step)) s" >&2

    step=$SECONDS
    if ! {
        cmake -S "$root/cmake/windows-deps/imgui" -B "$work/build-imgui" "${cmake_cross[@]}" \
            -DIMGUI_SOURCE="$src/imgui" &&
            cmake --build "$work/build-imgui" -j "$jobs" && cmake --install "$work/build-imgui"
    } >"$work/imgui.log" 2>&1; then
        tail -n 40 "$work/imgui.log" >&2
        echo "Dear ImGui failed" >&2
        return 1
    fi
    echo "Dear ImGui built in $((SECONDS - step)) s" >&2

    # Static libraries only, for a TLS client: no protocol or algorithm that a
    # client of today's HTTPS servers does not need (a fifth fewer sources to build).
    # The program never reads an OpenSSL configuration file, loads no engine or
    # provider module, and keeps no certificate folder: Windows' own certificate
    # store decides whom it trusts (src/wire/tls_trust_win32.cpp). The folders compiled in
    # are upstream's for Windows, which only administrators may change, not the
    # Unix path of this build.
    local openssl_off=(no-shared no-tests no-module no-engine no-autoload-config no-legacy
        no-ssl3 no-dtls no-srp no-srtp no-comp no-ct no-ocsp no-cms no-cmp no-ts
        no-aria no-bf no-camellia no-cast no-des no-dsa no-ec2m no-gost no-idea no-md4 no-mdc2 no-ocb
        no-rc2 no-rc4 no-rc5 no-scrypt no-seed no-siv no-sm2 no-sm3 no-sm4 no-whirlpool)
    local openssl_dirs=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
        "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3" "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")
    step=$SECONDS
    if ! (
        cd "$src/openssl" &&
            ./Configure mingw64 "${openssl_off[@]}" --cross-compile-prefix=x86_64-w64-mingw32- CC=gcc-posix \
                --prefix="$out" --libdir=lib &&
            make -j "$jobs" build_libs "${openssl_dirs[@]}" && make install_dev
    ) >"$work/openssl.log" 2>&1; then
        tail -n 40 "$work/openssl.log" >&2
        echo "OpenSSL failed" >&2
        return 1
    fi
    echo "OpenSSL built in $((SECONDS - step)) s" >&2

    # Boost.JSON and Boost.URL, from the host's Boost headers (the key names their version).
    step=$SECONDS
    if ! {
        cmake -S "$root/cmake/windows-deps/boost" -B "$work/build-boost" "${cmake_cross[@]}" &&
            cmake --build "$work/build-boost" -j "$jobs" && cmake --install "$work/build-boost"
    } >"$work/boost.log" 2>&1; then
        tail -n 40 "$work/boost.log" >&2
        echo "Boost.JSON and Boost.URL failed" >&2
        return 1
    fi
    echo "Boost.JSON and Boost.URL built in $((SECONDS - step)) s" >&2

    # What the program links in, with its licence, for the download (scripts/package-windows.sh).
    mkdir -p "$out/share/licenses/imgui" "$out/share/licenses/glfw3" "$out/share/licenses/openssl"
    cp "$src/imgui/LICENSE.txt" "$out/share/licenses/imgui/" &&
        cp "$src/glfw3/LICENSE.md" "$out/share/licenses/glfw3/" &&
        cp "$src/openssl/LICENSE.txt" "$out/share/licenses/openssl/" || return 1
    rm -rf -- "${out:?}/share/doc" "${out:?}/share/man" "${out:?}/bin"
}
