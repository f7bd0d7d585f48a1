#!/usr/bin/env bash
# Builds the plug-in (Release), installs it for the current user (~/.vst3, ~/.lv2) and renders
# a short demo through it, so you can hear that it works.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build_dir="${EMBERFORGE_BUILD_DIR:-build}"
jobs="${EMBERFORGE_JOBS:-$(nproc)}"
demo_dir="${EMBERFORGE_DEMO_DIR:-$PWD/demo-renders}"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$jobs" \
    --target Emberforge_VST3 Emberforge_LV2 Emberforge_Standalone emberforge-render emberforge-demo-signal
cmake --build "$build_dir" --target install-user

render="$build_dir/tools/emberforge-render"
mkdir -p "$demo_dir"
"$build_dir/tools/emberforge-demo-signal" "$demo_dir/00-input.wav" 4

render_demo() {
    local name="$1"
    shift
    "$render" "$demo_dir/00-input.wav" "$demo_dir/$name.wav" --quiet "$@"
    echo "  $demo_dir/$name.wav"
}

echo "Demo renders:"
render_demo 01-tape-hot-drums --preset "Hot Drum Tape"
render_demo 02-tape-slow-deck --preset "Slow Deck"
render_demo 03-tube-preamp-pushed --preset "Pushed Vocal"
render_demo 04-tube-power-cranked --preset "Cranked Power"
render_demo 05-tape-custom --engine tape --set taDrive=80 --set taBump=40 --set taTone=-25 --set mix=70
render_demo 06-transformer-iron-bass --preset "Iron Bass"
render_demo 07-console-sixties-bus --preset "Sixties Bus"
render_demo 08-harmonics-warm-master --preset "Warm Master"
render_demo 09-exciter-vocal-air --preset "Vocal Air"
render_demo 10-overdrive-classic-crunch --preset "Classic Crunch"
render_demo 11-fuzz-woolly --preset "Woolly Fuzz"
render_demo 12-distortion-metal-rhythm --preset "Metal Rhythm"
render_demo 13-fold-deep --preset "Deep Fold"
render_demo 14-bitcrush-8-bit-game --preset "8-Bit Game"
render_demo 15-multiband-drum-bus --preset "Drum Bus Bands"
render_demo 16-bass-drive-808-bite --preset "808 Bite"
render_demo 17-lofi-am-radio --preset "AM Radio"

echo
echo "Installed: ~/.vst3/Corvenne Emberforge.vst3 and ~/.lv2/CorvenneEmberforge.lv2"
# Hosts search the home folder first, so these copies hide a system-wide one (the Debian package).
if [ -e "/usr/lib/vst3/Corvenne Emberforge.vst3" ] || [ -e /usr/lib/lv2/CorvenneEmberforge.lv2 ]; then
    echo "Note: the emberforge package is installed as well (/usr/lib/vst3, /usr/lib/lv2). Hosts use"
    echo "      these per-user copies instead, as they search ~/.vst3 and ~/.lv2 first. Keep one of the two:"
    echo "      cmake --build $build_dir --target uninstall-user   removes these copies"
    echo "      sudo apt remove emberforge                          removes the package"
else
    echo "Hosts search ~/.vst3 and ~/.lv2 before the system folders, so these copies would hide the Debian"
    echo "package's; before installing that, remove them: cmake --build $build_dir --target uninstall-user"
fi
echo "Standalone: $build_dir/Emberforge_artefacts/Release/Standalone/CorvenneEmberforge"
echo "Listen to the demo renders in $demo_dir (00-input.wav is the untreated signal)."
