#!/usr/bin/env bash
# Draws the project's own pictures for the password dialogs and the About window with ImageMagick.
# The output is committed under src/gui/pictures; run this again only to change a picture.
set -euo pipefail
out="$(dirname "$0")/../src/gui/pictures"
mkdir -p "$out"
strip=(-strip -define png:exclude-chunks=date,time)

# Buttons, 16 x 16: a green tick for OK, a red cross for Cancel.
convert -size 16x16 xc:none -fill none -stroke '#2e8b2e' -strokewidth 2.5 \
  -draw 'line 3,8 6.5,12' -draw 'line 6.5,12 13,4' "${strip[@]}" "$out/ButtonOk.png"
convert -size 16x16 xc:none -fill none -stroke '#c83228' -strokewidth 2.5 \
  -draw 'line 4,4 12,12' -draw 'line 12,4 4,12' "${strip[@]}" "$out/ButtonCancel.png"

# Password prompt, 32 x 32: a padlock.
convert -size 32x32 xc:none \
  -fill none -stroke '#6b6b6b' -strokewidth 3 -draw 'arc 9,3 23,19 180,360' -draw 'line 9,11 9,15' -draw 'line 23,11 23,15' \
  -stroke '#8a6414' -strokewidth 1 -fill '#e0a82e' -draw 'roundrectangle 5,14 27,30 3,3' \
  -stroke none -fill '#5a3c0a' -draw 'circle 16,20 16,22.2' -draw 'rectangle 15,21 17,26' \
  "${strip[@]}" "$out/CheckPassword.png"

# Change password, 48 x 48: a padlock with a key before it.
convert -size 48x48 xc:none \
  -fill none -stroke '#6b6b6b' -strokewidth 4 -draw 'arc 9,4 31,30 180,360' -draw 'line 9,17 9,22' -draw 'line 31,17 31,22' \
  -stroke '#8a6414' -strokewidth 1 -fill '#e0a82e' -draw 'roundrectangle 4,21 36,44 4,4' \
  -stroke none -fill '#5a3c0a' -draw 'circle 20,29 20,32' -draw 'rectangle 18.5,30 21.5,37' \
  -stroke '#3c5a8c' -strokewidth 1 -fill '#7fa6d9' -draw 'circle 38,30 38,37' \
  -fill '#7fa6d9' -draw 'rectangle 36,36 40,46' -draw 'rectangle 40,41 44,43' -draw 'rectangle 40,44 43,46' \
  -stroke none -fill '#ffffff' -draw 'circle 38,28 38,30' \
  "${strip[@]}" "$out/ChangePassword.png"

# ImageMagick 6 closes open paths and polylines when stroking them, so arcs are drawn as short lines.
# Three quarter-circle arcs above the card, around (66, 84).
waves() {
  awk 'BEGIN { for (r = 14; r <= 42; r += 14) for (a = 230; a < 310; a += 10) {
    t = a * 3.14159265 / 180; u = (a + 10) * 3.14159265 / 180;
    printf "line %.1f,%.1f %.1f,%.1f ", 66 + r * cos(t), 84 + r * sin(t), 66 + r * cos(u), 84 + r * sin(u) } }'
}

# About window, 132 x 238 JPEG: a key card over a gradient with signal waves.
convert -size 132x238 gradient:'#1f4e8c'-'#9cc3e6' \
  -fill none -stroke '#d6e6f5' -strokewidth 3 \
  -draw "$(waves)" \
  -stroke '#1a1a1a' -strokewidth 1 -fill '#f4f4f4' -draw 'roundrectangle 22,92 110,212 8,8' \
  -stroke none -fill '#c8a040' -draw 'roundrectangle 34,108 58,128 3,3' \
  -fill '#1f4e8c' -draw 'rectangle 34,150 98,156' -draw 'rectangle 34,164 86,170' -draw 'rectangle 34,178 92,184' \
  -fill '#e0a82e' -draw 'circle 88,118 88,126' \
  -quality 90 -sampling-factor 4:2:0 -strip "$out/About.jpg"
