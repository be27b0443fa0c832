# bash completion for qiv98 and qiv98-pick
_qiv98() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local opts="--drive= --demo --init --check-config --print-config --colors= --keys --cat
    --host-path= --version --help"
  case $cur in
    --drive=*)
      # --drive=L:DIR: the directory part after the drive letter and colon.
      local pre=${cur#--drive=}
      if [[ $pre == ?:* ]]; then
        local letter=${pre:0:2}
        COMPREPLY=($(compgen -d -- "${pre:2}"))
        COMPREPLY=("${COMPREPLY[@]/#/--drive=$letter}")
        compopt -o nospace 2>/dev/null
      fi
      return ;;
    --colors=*)
      COMPREPLY=($(compgen -P --colors= -W "pc98 terminal" -- "${cur#--colors=}"))
      return ;;
    --*)
      COMPREPLY=($(compgen -W "$opts" -- "$cur"))
      [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
      return ;;
    /*|-*)
      COMPREPLY=($(compgen -W "/? /c /r" -- "$cur"))
      return ;;
  esac
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _qiv98 qiv98 qiv98-pick
