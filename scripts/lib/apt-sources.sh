# shellcheck shell=bash
# The machine's apt sources, as apt itself reads them (apt-get indextargets): sourced, not run.
# Nothing here changes the machine's apt setup, except the one `apt-get update` that fills
# its package lists when they were never fetched.

# apt_index_targets: one line "URI SUITE COMPONENT" per index target of the binary sources,
# in the order of the machine's sources (URI without its trailing "/"; COMPONENT is empty
# for a flat repository). The same triple comes once per architecture and kind of index.
apt_index_targets() {
    local out
    # shellcheck disable=SC2016 # $(...) are apt's format fields, not the shell's.
    # indextargets lists only sources whose Release file was fetched: none before the first update.
    out="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Target-Of: deb')" || return 1
    if [[ -z $out ]]; then
        echo "apt knows no package lists yet; running apt-get update" >&2
        apt-get update -q >&2 || { echo "apt-get update failed" >&2; return 1; }
        # shellcheck disable=SC2016
        out="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Target-Of: deb')" || return 1
    fi
    [[ -n $out ]] || { echo "apt lists no package source" >&2; return 1; }
    local uri suite component
    while read -r uri suite component; do
        [[ -n $uri && -n $suite ]] || continue
        printf '%s %s %s\n' "${uri%/}" "$suite" "$component"
    done <<<"$out"
}

# apt_release_source: prints "URI SUITE" of the first binary source whose suite is a release
# that debootstrap knows (a script in /usr/share/debootstrap/scripts/), not one of its
# -updates/-security/-backports companions; fails when there is none.
apt_release_source() {
    local targets uri suite _
    targets="$(apt_index_targets)" || return 1
    while read -r uri suite _; do
        [[ $suite == *-* || $suite == */* ]] && continue
        [[ -e /usr/share/debootstrap/scripts/$suite ]] || continue
        printf '%s %s\n' "$uri" "$suite"
        return 0
    done <<<"$targets"
    echo "no apt source names a release that debootstrap knows" >&2
    return 1
}

# apt_write_source_list FILE: writes FILE in the one-line format with a "deb-src" line for
# every distinct (URI, suite, component) of the machine's binary sources, for apt runs of
# their own that leave the machine's lists and caches alone:
#   apt-get -o Dir::Etc::sourcelist=FILE -o Dir::Etc::sourceparts=- -o Dir::State::Lists=DIR \
#     -o Dir::Cache=DIR/cache update          (DIR/partial must exist)
#   then the same options with: source --download-only PACKAGE   (into the current folder)
# The lines carry no signed-by option: apt checks them against its trusted keys.
apt_write_source_list() {
    local file="$1" targets line
    [[ -n $file ]] || { echo "usage: apt_write_source_list FILE" >&2; return 2; }
    targets="$(apt_index_targets)" || return 1
    local -A seen=()
    local lines=""
    while IFS= read -r line; do
        [[ -n $line && -z ${seen[$line]:-} ]] || continue
        seen[$line]=1
        # "deb-src URI SUITE COMPONENT"; a flat repository has no component.
        lines+="deb-src ${line% }"$'\n'
    done <<<"$targets"
    printf '%s' "$lines" > "$file"
}
