# fish completion for qiv98 and qiv98-pick
for cmd in qiv98 qiv98-pick
    complete -c $cmd -l drive -r -d 'Mount a host directory as DOS drive L: (L:DIR)'
    complete -c $cmd -l demo -d 'Browse the demo archive'
    complete -c $cmd -l init -d 'Write a starter configuration'
    complete -c $cmd -l check-config -d 'List configuration lines that are ignored or may be misread'
    complete -c $cmd -l print-config -d 'Show the configuration as a run reads it'
    complete -c $cmd -l colors -x -a 'pc98 terminal' -d 'Colour scheme'
    complete -c $cmd -l keys -d 'Show what each key sends'
    complete -c $cmd -l cat -r -d 'Write Shift-JIS text files as UTF-8'
    complete -c $cmd -l host-path -x -d 'Print the host path of a DOS path'
    complete -c $cmd -l version -d 'Print the version'
    complete -c $cmd -l help -d 'Show the options'
end
