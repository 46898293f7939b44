# shellcheck shell=bash
# Source me: the compiler cache of the test command's builds (ccache), kept outside the
# repository so that a later run, from any clone, compiles only what changed.
#   compiler_cache_setup ROOT   exports ccache's settings and sets compiler_cache_args to the CMake
#                               arguments that compile through the cache (none when
#                               ZARURED_CCACHE=off or ccache is missing)
# The cache: $CCACHE_DIR when the caller set it, else ${ZARURED_CACHE:-/var/cache/zarured}/ccache,
# at most $CCACHE_MAXSIZE (default compiler_cache_max_size). Paths below ROOT are hashed relative
# to it (CCACHE_BASEDIR), and the build folder is left out of the hash, so a clone elsewhere hits.

# Objects of the native, sanitizer, fuzz and Windows builds: about 0.3 GB when all are cached.
readonly compiler_cache_max_size=2G

compiler_cache_args=()
compiler_cache_setup() {
  local root=$1
  compiler_cache_args=()
  [[ ${ZARURED_CCACHE:-on} != off ]] || return 0
  if ! command -v ccache >/dev/null; then
    echo "compiler cache: ccache is not installed; compiling everything" >&2
    return 0
  fi
  export CCACHE_DIR=${CCACHE_DIR:-${ZARURED_CACHE:-/var/cache/zarured}/ccache}
  if ! mkdir -p "$CCACHE_DIR" 2>/dev/null || [[ ! -w $CCACHE_DIR ]]; then
    echo "compiler cache: cannot write $CCACHE_DIR; compiling everything" >&2
    return 0
  fi
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-$compiler_cache_max_size}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  compiler_cache_args=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
}
