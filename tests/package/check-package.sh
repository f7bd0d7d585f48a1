#!/usr/bin/env bash
# The Debian package's checks, one step per CTest test (tests/package/CMakeLists.txt):
#   build      makes the package from the build's artefacts (cpack, no rebuild)
#   lintian    Debian's package checker: no error, no warning
#   install    installs it with dpkg into a throw-away root, never on this machine
#   contents   the version, the changelog, the files hosts and desktops look for
#   plugins    lilv finds the LV2 bundle, the VST3 host test loads the module, from that root
#   programs   emberforge-render renders from PATH, the standalone shows its editor
#   desktop    desktop-file-validate and appstreamcli validate pass on what it installed
#   manpages   man shows both pages without a warning, every --help option on the renderer's
#   remove     dpkg -r and --purge leave no file of the package behind
# Settings come from the environment: WORK (a folder of the build tree), BUILD_DIR, VERSION,
# PACKAGE, and the tools a step uses.
set -euo pipefail

step="$1"
deb="$WORK/out/${PACKAGE}_${VERSION}_$(dpkg --print-architecture).deb"
root="$WORK/root"
# The root's own database, so the machine's is never read or written.
dpkg_root=(dpkg --root="$root" --admindir="$root/var/lib/dpkg" --log="$root/var/log/dpkg.log" --force-not-root)
[ "$(id -u)" -eq 0 ] || dpkg_root=(fakeroot "${dpkg_root[@]}")

fail() { echo "package: $*" >&2; exit 1; }

# A home of its own for every program run here: a copy of the plug-in in ~/.vst3 or ~/.lv2 would
# be found before the installed one, and nothing may write into the user's settings.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config"

case "$step" in
build)
    rm -rf "$WORK/out"
    # The package of what is built; cpack's preinstall step only checks that the build is current.
    # Compressed with gzip instead of xz, the one difference from the package users get: the
    # same files, in a tenth of xz's 20 s.
    "$CPACK" --config "$BUILD_DIR/CPackConfig.cmake" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip -B "$WORK/out" \
        >"$WORK/cpack.log" 2>&1 ||
        { cat "$WORK/cpack.log"; fail "cpack failed"; }
    [ -f "$deb" ] || fail "no $deb (cpack wrote: $(ls "$WORK/out"))"
    echo "made $deb"
    ;;

lintian)
    # Tags of level info and below are shown but do not fail; overrides carry their reasons in
    # packaging/lintian-overrides.
    lintian --fail-on error,warning --display-level '>=warning' --tag-display-limit 0 "$deb"
    ;;

install)
    rm -rf "$root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" "$root/var/log"
    touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
    # The root has no libraries installed: the dependencies are the machine's, where the build ran.
    # (dpkg lists every dependency it finds missing; shown only when the install fails.)
    "${dpkg_root[@]}" --force-depends --install "$deb" >"$WORK/install.log" 2>&1 ||
        { cat "$WORK/install.log"; fail "dpkg --install failed"; }
    status="$("${dpkg_root[@]}" --status "$PACKAGE" | sed -n 's/^Status: //p')"
    [ "$status" = "install ok installed" ] || fail "dpkg reports '$status'"
    ;;

contents)
    control="$(dpkg-deb --field "$deb")"
    for field in "Package: $PACKAGE" "Version: $VERSION" "Section: sound" "Homepage: https://" \
                 "Maintainer: .* <.*@.*>" "Depends: .*libc6 " "Description: .+"; do
        grep -Eq "^$field" <<<"$control" || fail "control lacks '$field':"$'\n'"$control"
    done
    doc="$root/usr/share/doc/$PACKAGE"
    newest="$(gzip -dc "$doc/changelog.gz" | head -n 1)"
    [[ "$newest" == "$PACKAGE ($VERSION) "* ]] ||
        fail "the changelog's newest entry is '$newest', not version $VERSION: add one to packaging/changelog"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
        fail "the copyright file is not in the machine-readable format"
    for file in "usr/lib/vst3/Corvenne Emberforge.vst3/Contents/$(uname -m)-linux/Corvenne Emberforge.so" \
                usr/lib/lv2/CorvenneEmberforge.lv2/manifest.ttl usr/bin/emberforge usr/bin/emberforge-render \
                usr/share/icons/hicolor/scalable/apps/com.corvenne.emberforge.svg \
                usr/share/man/man1/emberforge.1.gz usr/share/man/man1/emberforge-render.1.gz \
                "$doc/README.Debian"; do
        [ -e "$root/${file#"$root/"}" ] || fail "not installed: /$file"
    done
    # The icon is the logo the editor draws: its twelve shapes in the accent colour, on a tile.
    svg="$root/usr/share/icons/hicolor/scalable/apps/com.corvenne.emberforge.svg"
    [ "$(grep -c '<path' "$svg")" -eq 12 ] && grep -q 'fill="#FFDF5E"' "$svg" && grep -q '<rect' "$svg" ||
        fail "the icon is not the logo on its tile: $svg"
    for size in 16 32 48 64 128 256; do
        png="$root/usr/share/icons/hicolor/${size}x$size/apps/com.corvenne.emberforge.png"
        file "$png" | grep -q "PNG image data, $size x $size," || fail "not a $size x $size PNG: $(file "$png")"
    done
    # Stripped, and loading only system libraries, from nowhere but the system's folders.
    while IFS= read -r -d '' binary; do
        file "$binary" | grep -q 'ELF' || continue
        file "$binary" | grep -q ', stripped' || fail "not stripped: $binary"
        if readelf -d "$binary" | grep -Eq 'RPATH|RUNPATH'; then fail "has a run path: $binary"; fi
        if ldd "$binary" | grep -q 'not found'; then fail "missing libraries: $binary"$'\n'"$(ldd "$binary")"; fi
    done < <(find "$root/usr" -type f -print0)
    ;;

plugins)
    # lilv finds the bundle where the package put it and reads its description.
    "$CMAKE" -DLV2LS="$LV2LS" -DLV2INFO="$LV2INFO" -DBUNDLE_PARENT="$root/usr/lib/lv2" -DPLUGIN_URI="$LV2_URI" \
        -DVENDOR_EMAIL="$VENDOR_EMAIL" -DVENDOR_WEBSITE="$VENDOR_WEBSITE" -DWORK_DIR="$WORK" \
        -DPARAMETER_COUNT="$PARAMETER_COUNT" -P "$CHECK_LV2"
    LV2_PATH="$root/usr/lib/lv2" "$LV2LS" | grep -qx "$LV2_URI" || fail "lv2ls does not list $LV2_URI"
    # The host tests' VST3 checks, on the installed module.
    EMBERFORGE_VST3_UNDER_TEST="$root/usr/lib/vst3/Corvenne Emberforge.vst3" \
        "$HOST_TESTS" --gtest_filter='HostedVst3.*' --gtest_brief=1
    ;;

programs)
    export PATH="$root/usr/bin:$PATH"
    [ "$(command -v emberforge-render)" = "$root/usr/bin/emberforge-render" ] || fail "emberforge-render is not the installed one"
    [ "$(emberforge-render --version)" = "emberforge-render $VERSION" ] || fail "emberforge-render --version: $(emberforge-render --version)"
    "$DEMO_SIGNAL" "$home/in.wav" 1
    emberforge-render "$home/in.wav" "$home/out.wav" --preset "Warm Master" --quiet
    [ -s "$home/out.wav" ] || fail "the installed emberforge-render wrote nothing"
    [ "$(command -v emberforge)" = "$root/usr/bin/emberforge" ] || fail "emberforge is not in PATH"
    EMBERFORGE_STANDALONE_UNDER_TEST="$root/usr/bin/emberforge" \
        "$HOST_TESTS" --gtest_filter='Standalone.OpensShowingTheEditor' --gtest_brief=1
    ;;

desktop)
    entry="$root/usr/share/applications/com.corvenne.emberforge.desktop"
    desktop-file-validate "$entry"
    exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
    icon_name="$(sed -n 's/^Icon=//p' "$entry")"
    [ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry runs '$exec_name', which the package does not install"
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "no icon '$icon_name'"
    appstreamcli validate --no-net --explain "$root/usr/share/metainfo/com.corvenne.emberforge.metainfo.xml"
    # The metadata, the desktop entry and the icons as a software centre reads them together.
    appstreamcli validate-tree --no-net "$root"
    ;;

manpages)
    export MANPATH="$root/usr/share/man" MANWIDTH=80 LC_ALL=C.UTF-8 MANROFFSEQ=''
    for page in emberforge emberforge-render; do
        [ "$(man -w "$page")" = "$root/usr/share/man/man1/$page.1.gz" ] || fail "man finds $(man -w "$page") for $page"
        warnings="$(man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
        [ -z "$warnings" ] || fail "man warns about $page.1:"$'\n'"$warnings"
    done
    text="$(man emberforge-render | col -b)"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
        grep -q "^$section\$" <<<"$text" || fail "the page of emberforge-render has no $section section"
    done
    # Every option --help names is on the page, and in the same words.
    help="$("$root/usr/bin/emberforge-render" --help)"
    for option in $(grep -oE '(^|[ ,])--?[a-z][a-z0-9-]*' <<<"$help" | tr -d ' ,' | sort -u); do
        grep -qe "$option" <<<"$text" || fail "--help names $option, the manual page does not"
    done
    # The order of the settings and the exit statuses read as --help says them (unwrapped, since
    # man would hyphenate words at a narrower width).
    flat="$(MANWIDTH=1000 man emberforge-render | col -b | tr -s ' \n' ' ')"
    order="$(grep '^Settings apply' <<<"$help")"
    grep -qF -- "$order" <<<"$flat" || fail "the page lacks '$order'"
    IFS=',' read -ra statuses <<<"$(sed -n '/^Exit status: /{s///; s/\.$//; p; q}' <<<"$help")"
    [ ${#statuses[@]} -ge 2 ] || fail "--help names no exit statuses"
    for status in "${statuses[@]}"; do
        status="$(sed 's/^ *//' <<<"$status")"
        grep -qF -- "$status" <<<"$flat" || fail "the page lacks exit status '$status'"
    done
    ;;

remove)
    files="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||; /\/$/d')"
    # The package has no configuration files, so removing it leaves nothing for --purge.
    "${dpkg_root[@]}" --remove "$PACKAGE"
    while IFS= read -r file; do
        [ ! -e "$root/$file" ] || fail "left behind after dpkg --remove: /$file"
    done <<<"$files"
    "${dpkg_root[@]}" --purge "$PACKAGE" 2>&1 | grep -v "which isn't installed" || true
    ! "${dpkg_root[@]}" --status "$PACKAGE" >/dev/null 2>&1 || fail "dpkg still knows $PACKAGE after --purge"
    # Not even its folders: only dpkg's own database and log remain.
    left="$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" -not -path "$root/var/lib/dpkg*" \
        -not -path "$root/var/log*")"
    [ -z "$left" ] || fail "left behind after dpkg --purge:"$'\n'"$left"
    rm -rf "$root"
    ;;

*)
    fail "unknown step '$step'"
    ;;
esac
