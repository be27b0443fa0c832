# bash completion for qiv98 and qiv98-pick
_qiv98() {
  # The whole word under the cursor, however COMP_WORDBREAKS (which holds "=" and ":") split
  # it, and the part of it that bash keeps in front of what it replaces.
  local line=${COMP_LINE:0:COMP_POINT}
  local word=${line##*[[:space:]]}
  local cur=${COMP_WORDS[COMP_CWORD]}
  [[ $word == *"$cur" ]] || cur=$word
  local keep=${word:0:${#word}-${#cur}}
  local full=() nospace=
  case $word in
    --drive=[A-Za-z]:*)
      local head=${word:0:10} dir=${word:10} d
      while IFS= read -r d; do full+=("$head$d/"); done < <(compgen -d -- "$dir")
      # Disk images and archives mount too (FILE, FILE#N for a partition, ARCHIVE//IMAGE).
      while IFS= read -r d; do
        [[ -d $d ]] && continue
        case ${d,,} in
          # The extensions of the image containers read (qiv98 --help lists them), and of the
          # archives.
          *.hdi|*.fdi|*.nhd|*.nfd|*.d88|*.d98|*.88d|*.98d|*.d77|*.hdd|*.thd|*.slh|*.dcp|*.dcu|\
            *.dip|*.fim|*.hdm|*.tfd|*.img|*.xdf|*.dup|*.ima|*.fd|*.hd|*.hdn|*.flp|\
            *.lzh|*.lha|*.zip|*.iso|*.tar|*.tgz|*.tar.gz|*.tar.bz2|*.tar.xz|*.tar.zst)
            full+=("$head$d") ;;
        esac
      done < <(compgen -f -- "$dir")
      nospace=1 ;;
    --drive=*)
      local l
      for l in A B C D E F G H I J K L M N O P Q R S T U V W X Y; do full+=("--drive=$l:"); done
      nospace=1 ;;
    --colors=*)
      full=(--colors=pc98 --colors=terminal) ;;
    --*)
      local o
      for o in --drive= --demo --init --check-config --print-config --colors= --keys --cat \
        --host-path= --version --help; do
        [[ $o == "$word"* ]] && full+=("$o")
      done
      [[ ${#full[@]} == 1 && ${full[0]} == *= ]] && nospace=1 ;;
    /*|-*)
      full=(/? /c /r) ;;
    *)
      local f
      while IFS= read -r f; do full+=("$f"); done < <(compgen -f -- "$word") ;;
  esac
  COMPREPLY=()
  local c
  for c in "${full[@]}"; do
    [[ $c == "$word"* ]] && COMPREPLY+=("${c#"$keep"}")
  done
  [[ -n $nospace ]] && compopt -o nospace 2>/dev/null
  return 0
}
complete -F _qiv98 qiv98 qiv98-pick
