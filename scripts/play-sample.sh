#!/usr/bin/env bash
# The road a player's game takes, on the sample title: lays the title out as
# a game folder, builds it with `ovit --build`, plays it with `ovit` (in a
# window when there is a display, else headless) with its first frame
# captured as PNG and its sound through SDL's disk driver, and says where
# everything went.
#
#   scripts/play-sample.sh <project build folder> <output folder>
#
# Everything the run writes (the build folder, the player's folders, the
# frame, the sound and the logs) stays inside the output folder.
set -euo pipefail
build=$(realpath "${1:?project build folder}")
mkdir -p "${2:?output folder}"
out=$(realpath "$2")
ovit=$build/runtime/ovit
title=$build/samples/sample_title.nso
for file in "$ovit" "$title"; do
  [ -e "$file" ] || { echo "play-sample: $file is missing: build the project first" >&2; exit 1; }
done

game=$out/game
rm -rf "$game" "$out/frames" "$out/sound.raw" "$out/sound.wav"
mkdir -p "$game/exefs" "$game/romfs" "$out/frames"
cp "$title" "$game/exefs/main"
# An access list with no entries: the sample asks for nothing special.
{ printf 'META'; head -c 124 /dev/zero; } > "$game/exefs/main.npdm"

export RT_BUILD_DIR=$out/build XDG_CONFIG_HOME=$out/config XDG_DATA_HOME=$out/data
echo "Building the sample game: ovit --build --game=$game"
"$ovit" --build --game="$game" > "$out/build.txt" 2>&1 || {
  cat "$out/build.txt" >&2
  echo "play-sample: the build failed (log above, build log $RT_BUILD_DIR/build.log)" >&2
  exit 1
}

mode="headless"
if [ -z "${DISPLAY:-}" ] || [ -n "${RT_HEADLESS:-}" ]; then
  export RT_HEADLESS=1
  play="RT_HEADLESS=1 $ovit"
else
  mode="in a window on $DISPLAY"
  play=$ovit
fi
echo "Playing it $mode: ovit --play --game=$game"
status=0
RT_CAPTURE=1 RT_OUTPUT_DIR=$out/frames RT_AUDIO=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$out/sound.raw \
  "$ovit" --play --game="$game" > "$out/play.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$out/frames/frame_1.png" ] || [ ! -s "$out/sound.raw" ]; then
  tail -n 40 "$out/play.log" >&2
  echo "play-sample: the run ended with $status (the last lines of $out/play.log above)" >&2
  exit 1
fi
# SDL's disk driver writes the device's bytes: 48 kHz, stereo, 16-bit.
sox -t raw -r 48000 -e signed -b 16 -c 2 "$out/sound.raw" "$out/sound.wav"
rm -f "$out/sound.raw"

cat <<TEXT

The sample game ran: ovit built it from its game folder and played it.
  game folder:   $game  (exefs/main is the title as NSO)
  build folder:  $RT_BUILD_DIR  (the lifted C in gen/, libzrgame.so, build.log)
  first frame:   $out/frames/frame_1.png
  its sound:     $out/sound.wav  (one second of a 1 kHz tone)
  the run's log: $out/play.log
Next:
  your own game: lay out its dump as a folder (exefs/ with main and the other
                 modules, romfs/), then $ovit --build --game=<folder> and
                 $play --game=<folder>
TEXT
if [ -n "${RT_HEADLESS:-}" ]; then
  cat <<TEXT
  (this run played headless: RT_HEADLESS=1 plays without a window; with a
  display, $ovit --game=<folder> opens the start screen)
TEXT
else
  cat <<TEXT
  start screen:  $ovit --game=<folder> in a window (this run passed --play)
TEXT
fi
