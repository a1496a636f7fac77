#!/usr/bin/env bash
# The strip that cpack runs on the package's programs, as Debian's dh_strip
# strips them: also without the compilers' .comment and the bare .note
# section, which nothing reads (the build id's note stays).
exec strip --remove-section=.comment --remove-section=.note "$@"
