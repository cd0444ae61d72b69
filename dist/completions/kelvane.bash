# bash completion for kelvane and kelvane-gui. Keep in step with `kelvane --help` (a test
# checks that every command and option there appears here).

_kelvane() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
  fi

  local commands="render encode decode check print layout gui printers scan"
  local codec="--codec --workram"
  local command="" sub="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -*) ;;
      *)
        if [[ -z $command ]]; then
          command=${words[i]}
        elif [[ $command == layout && -z $sub ]]; then
          sub=${words[i]}
        fi
        ;;
    esac
  done

  # Option values.
  case $prev in
    --dpi) COMPREPLY=($(compgen -W "300 600 1200" -- "$cur")); return ;;
    --codec) COMPREPLY=($(compgen -W "native emulated" -- "$cur")); return ;;
    --paper) COMPREPLY=($(compgen -W "letter a4" -- "$cur")); return ;;
    --form) COMPREPLY=($(compgen -W "raw bin" -- "$cur")); return ;;
    --printer | -p)
      COMPREPLY=($(compgen -W "$(LC_ALL=C lpstat -e 2>/dev/null)" -- "$cur"))
      return
      ;;
    --text | --margin | --max-pages | --max-seconds) return ;;
    --expect)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -X '!*.dcl' -- "$cur") $(compgen -d -- "$cur"))
      return
      ;;
    --output | -o | --workram | --top | --bottom | --output-dir)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
  esac

  local options="" files=""
  case $command in
    "")
      options="-h --help --version"
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      files='*.dcl'
      ;;
    render) options="-h --help --dpi --output -o $codec" files='*.@(raw|bin|bmp)' ;;
    encode) options="-h --help --output -o $codec" files='*.bin' ;;
    decode) options="-h --help --output-dir $codec" files='*.@(raw|bin|bmp)' ;;
    check) options="-h --help $codec" files='*.@(raw|bin|bmp)' ;;
    print)
      options="-h --help --output -o --printer -p --dpi --test --paper --margin --strict $codec"
      files='*.dcl'
      ;;
    gui) options="-h --help" files='*.dcl' ;;
    printers) options="-h --help" ;;
    scan) options="-h --help --output-dir --dpi --form --expect --force --max-pages --max-seconds" files='*.@(png|jpg|jpeg|tif|tiff|pbm|pgm|pnm|ppm|bmp|pdf)' ;;
    layout)
      case $sub in
        "") COMPREPLY=($(compgen -W "new set show" -- "$cur")); options="-h --help" ;;
        new) options="-h --help --force --wait" files='*.dcl' ;;
        set) options="-h --help --top --bottom --text --print --no-print --wait" files='*.dcl' ;;
        show) options="-h --help" files='*.dcl' ;;
      esac
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -n $files ]]; then
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY+=($(compgen -d -- "$cur") $(shopt -s extglob; compgen -f -X "!$files" -- "$cur"))
  fi
}
complete -F _kelvane kelvane

_kelvane_gui() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
  else
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -d -- "$cur") $(shopt -s extglob; compgen -f -X '!*.dcl' -- "$cur"))
  fi
}
complete -F _kelvane_gui kelvane-gui
