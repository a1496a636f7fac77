# Checks shared by check_install.sh and check_deb.sh, on an installed tree:
# PREFIX is where bin/ and share/ are (the temporary prefix, or the
# unpacked package's usr/), INSTALLED the prefix the files were installed
# for (the same, or /usr). The caller defines bad().

# The one version: the programs' --version, the manual pages, the
# changelog's latest entry and the AppStream release all say the project's.
check_versions() {
  local prefix=$1 version=$2 got page
  for prog in vyk vyk4win; do
    got=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$prog" --version 2>&1 | head -1) || true
    [[ $got == "$prog (Vyk For Windows) $version" ]] || bad "$prog --version says \"$got\", not version $version"
  done
  for page in vyk vyk4win; do
    got=$(zcat "$prefix/share/man/man1/$page.1.gz" | sed -n 's/^\.TH [^"]*"[^"]*" "Vyk For Windows \([^"]*\)".*/\1/p')
    [[ $got == "$version" ]] || bad "$page(1) is of version \"$got\", not $version"
  done
  got=$(zcat "$prefix/share/doc/vyk4win/changelog.gz" | sed -n '1s/^vyk4win (\([^)]*\)) .*/\1/p')
  [[ $got == "$version" ]] || bad "the changelog's latest entry is \"$got\", not $version"
  got=$(xmllint --xpath 'string(/component/releases/release[1]/@version)' \
        "$prefix"/share/metainfo/*.metainfo.xml 2>&1) || true
  [[ $got == "$version" ]] || bad "the AppStream metainfo's latest release is \"$got\", not $version"
}

# What the desktop and the software centres read: the desktop entry, with
# the types of a saved article or mail, its metainfo, the icons as
# committed, and the manual pages naming the features list where it is.
check_tree() {
  local prefix=$1 installed=$2 src=$3 out entry t s png
  entry=$prefix/share/applications/vyk4win.desktop
  # It passes, with one hint that is kept on purpose: it doubts that any
  # program opens a "message" type but message/rfc822, yet a saved news
  # article is message/news (shared-mime-info tells it by its "Path:" or
  # "Xref:" first line), and this program is for exactly those.
  out=$(desktop-file-validate "$entry" 2>&1) || bad "desktop-file-validate: $out"
  out=$(grep -v 'contains value "message/news" which is a MIME type that should probably not be used: "message" is a media type that probably does not make sense in this context$' <<<"$out") || true
  [[ -z $out ]] || bad "desktop-file-validate says: $out"
  grep -qx 'Exec=vyk4win %F' "$entry" || bad "Exec does not take the files (%F)"
  grep -qx 'Icon=vyk4win' "$entry" || bad "Icon is not the installed icon"
  local mimes types
  mimes=$(sed -n 's/^MimeType=//p' "$entry")
  for t in message/rfc822 message/news text/x-uuencode application/mbox; do
    [[ ";$mimes" == *";$t;"* ]] || bad "the desktop entry does not open $t: MimeType=$mimes"
  done
  if [[ -d /usr/share/mime ]]; then
    IFS=';' read -ra types <<<"$mimes"
    for t in "${types[@]}"; do
      [[ -f /usr/share/mime/$t.xml ]] || bad "MIME type $t is not one shared-mime-info knows"
    done
  fi

  # validate-tree reads the metainfo together with the desktop entry it
  # names; warnings fail it as errors do.
  out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || bad "appstreamcli validate-tree: $out"
  grep -Eq '^ *[EW]:' <<<"$out" && bad "appstreamcli: $out"
  grep -q 'metainfo.xml' <<<"$out" || bad "appstreamcli found no metainfo: $out"

  for png in "$src"/resources/icons/hicolor/*/apps/vyk4win.png "$src"/resources/icons/hicolor/scalable/apps/vyk4win.svg; do
    t=${png#"$src"/resources/icons/}
    cmp -s "$png" "$prefix/share/icons/$t" || bad "the installed icon $t is not the committed one"
  done
  # A PNG's size and colour type are in its header: width and height at
  # bytes 16 and 20, colour type 6 (RGBA) at byte 25.
  for s in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${s}x${s}/apps/vyk4win.png
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [[ "$w $h $(od -An -tu1 -j25 -N1 "$png" | tr -d ' ')" == "$s $s 6" ]] || bad "icon ${s}x${s} is ${w}x${h}, not RGBA of its size"
  done

  for page in vyk vyk4win; do
    out=$(zcat "$prefix/share/man/man1/$page.1.gz" | groff -man -ww -z 2>&1) || true
    [[ -z $out ]] || bad "$page.1: $out"
    zcat "$prefix/share/man/man1/$page.1.gz" | grep -q '@' && bad "$page.1 has an unfilled @VARIABLE@"
  done
  zcat "$prefix/share/man/man1/vyk4win.1.gz" | grep -qx "\.I $installed/share/vyk4win/features.txt" ||
    bad "vyk4win(1) does not name the installed $installed/share/vyk4win/features.txt"
  [[ -f $prefix/share/vyk4win/features.txt ]] || bad "features.txt is not where vyk4win(1) says"

  for f in copyright changelog.gz README.md.gz; do
    [[ -f $prefix/share/doc/vyk4win/$f ]] || bad "no share/doc/vyk4win/$f"
  done
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$prefix/share/doc/vyk4win/copyright" || bad "the copyright file is not in the machine-readable format"
}
