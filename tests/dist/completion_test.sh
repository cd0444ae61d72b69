#!/usr/bin/env bash
# Shell completion in scripted shells: bash completes commands, options, option values and the
# files each command takes, with and without the bash-completion package's helpers loaded;
# zsh reads its completion file and binds it to both programs.
#
# Usage: completion_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
bash_script=$source_dir/dist/completions/kelvane.bash
failures=0

rm -rf "$work"
mkdir -p "$work/files/sub"
touch "$work/files/cards.dcl" "$work/files/strip.raw" "$work/files/card.bin" \
  "$work/files/strip.bmp" "$work/files/notes.txt"

# One case a line: the command line typed so far | the completions offered, sorted.
cases=$(cat <<'CASES'
kelvane ren|render
kelvane |cards.dcl check decode encode gui layout print printers render scan sub
kelvane --ver|--version
kelvane render --d|--dpi
kelvane render strip.raw --dpi |1200 300 600
kelvane render strip.raw --codec |emulated native
kelvane render |card.bin strip.bmp strip.raw sub
kelvane check strip.raw |card.bin strip.bmp strip.raw sub
kelvane encode |card.bin sub
kelvane decode |card.bin strip.bmp strip.raw sub
kelvane scan page.png --form |bin raw
kelvane print --pa|--paper
kelvane print cards.dcl --paper |a4 letter
kelvane print |cards.dcl sub
kelvane print cards.dcl --st|--strict
kelvane layout s|set show
kelvane layout set cards.dcl 1 --no|--no-print
kelvane layout new --f|--force
kelvane gui |cards.dcl sub
kelvane printers --|--help
kelvane-gui |cards.dcl sub
kelvane-gui --v|--version
CASES
)

run_bash() {
  local helpers=$1
  cd "$work/files"
  bash --norc --noprofile -s <<SCRIPT
$( [ "$helpers" = yes ] && echo "source /usr/share/bash-completion/bash_completion" )
source "$bash_script"
complete_line() {
  COMP_LINE=\$1
  COMP_POINT=\${#1}
  read -r -a COMP_WORDS <<<"\$1"
  [[ \$1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=\$((\${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function=\$(complete -p "\${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
  "\$function" "\${COMP_WORDS[0]}" "\${COMP_WORDS[COMP_CWORD]}" "\${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "\${COMPREPLY[@]}" | sed 's|/\$||' | sort -u | tr '\n' ' ' | sed 's/ \$//'
}
while IFS='|' read -r line expected; do
  got=\$(complete_line "\$line")
  if [ "\$got" != "\$expected" ]; then
    echo "FAILED ($helpers bash-completion helpers): [\$line] gave [\$got], not [\$expected]"
  fi
done <<'LINES'
$cases
LINES
SCRIPT
}
for helpers in no yes; do
  if [ "$helpers" = yes ] && [ ! -f /usr/share/bash-completion/bash_completion ]; then
    echo "note: bash-completion is not installed; completed without its helpers only"
    continue
  fi
  out=$(run_bash "$helpers")
  if [ -n "$out" ]; then
    echo "$out"
    failures=1
  fi
done

if command -v zsh >/dev/null; then
  zsh -n "$source_dir/dist/completions/_kelvane" || failures=1
  bound=$(cd "$work" && HOME=$work zsh -f -c "fpath=($source_dir/dist/completions \$fpath);
    autoload -Uz compinit; compinit -u -D; print -r -- \$_comps[kelvane] \$_comps[kelvane-gui]")
  [ "$bound" = "_kelvane _kelvane" ] || { echo "FAILED: zsh binds [$bound]"; failures=1; }
else
  echo "note: zsh is not installed; its completion was not loaded"
fi

[ "$failures" = 0 ] || exit 1
echo "completion test passed"
