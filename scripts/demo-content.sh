#!/usr/bin/env bash
# Demonstration content for an installation folder: short sounds made here (tones and noises with
# sox, spoken words with espeak-ng), the spoken time-check files of the "horas" folder, and three
# profiles of buttons in the installation's database, one of them looping and two "HORA CERTA"
# buttons. Files that exist are kept and buttons that exist are not added again, so a second run
# changes nothing.
#   demo-content.sh <build dir> <installation folder>
set -euo pipefail
build="$1"
dest="$(cd "$2" && pwd)"
db="$dest/zarpodb/VAVIZIDEZDB.FDB"
sons="$dest/demo"
horas="$dest/horas"
mkdir -p "$sons" "$horas"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Every file: 44.1 kHz, stereo, 16-bit WAV.
fmt=(-r 44100 -c 2 -b 16)

# tone <file> <sox effects...>: a generated sound, unless the file is there.
tone() {
  local out="$sons/$1"
  shift
  [ -s "$out" ] || sox -q -n "${fmt[@]}" "$out" "$@"
}

# speak <file> <text>: Brazilian Portuguese speech, unless the file is there.
speak() {
  local out="$1" text="$2"
  [ -s "$out" ] && return 0
  espeak-ng -v pt-br -s 155 -w "$tmp/fala.wav" "$text"
  sox -q "$tmp/fala.wav" "${fmt[@]}" "$out" pad 0.05 0.15 norm -1
}

# mix <file> <sox synth arguments per voice...>: voices generated apart and mixed.
mix() {
  local out="$sons/$1" i=0 parts=()
  shift
  [ -s "$out" ] && return 0
  for voice in "$@"; do
    # shellcheck disable=SC2086
    sox -q -n "${fmt[@]}" "$tmp/voz$i.wav" $voice
    parts+=("$tmp/voz$i.wav")
    i=$((i + 1))
  done
  sox -q -m "${parts[@]}" "$out" norm -3
}

# Sounds of the buttons.
if [ ! -s "$sons/vinheta.wav" ]; then
  sox -q -n "${fmt[@]}" "$tmp/n1.wav" synth 0.22 pluck C5 fade 0 0.22 0.05
  sox -q -n "${fmt[@]}" "$tmp/n2.wav" synth 0.22 pluck E5 fade 0 0.22 0.05
  sox -q -n "${fmt[@]}" "$tmp/n3.wav" synth 0.9 pluck G5 fade 0 0.9 0.6
  sox -q "$tmp/n1.wav" "$tmp/n2.wav" "$tmp/n3.wav" "$sons/vinheta.wav" norm -3
fi
tone campainha.wav synth 1.6 pluck A5 fade 0 1.6 1.3 norm -3
tone bip.wav synth 0.4 sine 1000 fade 0.01 0.4 0.05 vol 0.5
tone buzina.wav synth 0.9 square 233 fade 0.02 0.9 0.1 vol 0.3
tone sirene.wav synth 3 sine 650-1300 fade 0.05 3 0.3 vol 0.5
tone aplausos.wav synth 3 pinknoise band -n 2500 1500 tremolo 9 70 fade 0.2 3 0.9 norm -6
tone chuva.wav synth 4 brownnoise fade 0.6 4 1.2 norm -8
# The loop bed starts and ends on silence, so its restarts do not click.
mix trilha.wav "synth 4 sine 220 fade 0.05 4 0.05 vol 0.3" \
  "synth 4 sine 277.2 fade 0.05 4 0.05 vol 0.3" "synth 4 sine 329.6 tremolo 3 40 fade 0.05 4 0.05 vol 0.3"

speak "$sons/bomdia.wav" "Bom dia! Você está ouvindo a Rádio Zarpo."
speak "$sons/intervalo.wav" "Voltamos já, depois do intervalo."
speak "$sons/noticias.wav" "Agora, as principais notícias."
speak "$sons/previsao.wav" "Previsão do tempo: sol com algumas nuvens."
speak "$sons/boanoite.wav" "Boa noite, e até amanhã."

# The time check: the hour alone (Hhh) and the minutes alone (Mmm); a press plays both in turn.
horas_ditas=("meia-noite" "uma hora" "duas horas")
for h in $(seq 0 23); do
  case $h in
    0 | 1 | 2) texto="${horas_ditas[$h]}" ;;
    12) texto="meio-dia" ;;
    21) texto="vinte e uma horas" ;;
    22) texto="vinte e duas horas" ;;
    *) texto="$h horas" ;;
  esac
  speak "$horas/$(printf 'H%02d.wav' "$h")" "$texto"
done
for m in $(seq 0 59); do
  case $m in
    0) texto="em ponto" ;;
    1) texto="e um minuto" ;;
    *) texto="e $m minutos" ;;
  esac
  speak "$horas/$(printf 'M%02d.wav' "$m")" "$texto"
done

# The buttons: profile, size, caption, file, loop, type, icon library, icon index.
icones="$dest/Icones.dll"
t=$'\t'
cat > "$tmp/conteudo.txt" <<EOF
Principal${t}140${t}HORA CERTA${t}${t}N${t}E${t}$icones${t}136
Principal${t}140${t}Bom dia${t}$sons/bomdia.wav${t}N${t}E${t}$icones${t}150
Principal${t}140${t}Vinheta${t}$sons/vinheta.wav${t}N${t}E${t}$icones${t}42
Principal${t}140${t}Trilha (repete)${t}$sons/trilha.wav${t}S${t}E${t}$icones${t}276
Principal${t}140${t}Aplausos${t}$sons/aplausos.wav${t}N${t}E${t}$icones${t}99
Principal${t}140${t}Campainha${t}$sons/campainha.wav${t}N${t}E${t}$icones${t}56
Efeitos${t}100${t}Bip${t}$sons/bip.wav${t}N${t}E${t}$icones${t}6
Efeitos${t}100${t}Buzina${t}$sons/buzina.wav${t}N${t}E${t}$icones${t}55
Efeitos${t}100${t}Sirene${t}$sons/sirene.wav${t}N${t}E${t}$icones${t}7
Efeitos${t}100${t}Chuva${t}$sons/chuva.wav${t}N${t}E${t}$icones${t}159
Efeitos${t}100${t}Campainha${t}$sons/campainha.wav${t}N${t}E${t}$icones${t}56
Locuções${t}120${t}Intervalo${t}$sons/intervalo.wav${t}N${t}E${t}$icones${t}5
Locuções${t}120${t}Notícias${t}$sons/noticias.wav${t}N${t}E${t}$icones${t}196
Locuções${t}120${t}Previsão do tempo${t}$sons/previsao.wav${t}N${t}E${t}$icones${t}156
Locuções${t}120${t}Boa noite${t}$sons/boanoite.wav${t}N${t}E${t}$icones${t}151
Locuções${t}120${t}HORA CERTA${t}${t}N${t}E${t}$icones${t}136
EOF
"$build/tools/zarpo-demo" "$db" "$tmp/conteudo.txt"
