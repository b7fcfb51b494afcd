#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Mixed image: a 1 GiB raw volume (no file system) holding every format the
# full scan knows, each file starting at a 4 KiB boundary with random bytes
# around it, some files cut in two fragments. Ours (vormand-cli scan --full),
# PhotoRec 7.1 and foremost scan the same cached image in one run.
#
# Per format and tool: files found (something recovered starting at the
# file's first byte), files found intact (those bytes' MD5 equals the
# original's, which also means exactly its size), and wall time.
#
# Streams are kept as ffmpeg writes them (no program or sequence end codes),
# PDFs as editors save them (incremental updates, linearized), text files
# with their last line end, ZIP64 archives from zip -fz.
#
# Targets: our wall time at most 0.5 x PhotoRec's; for every format both of
# us know, at least as many files intact as PhotoRec.
#
#   bench/mixed-scan.sh        (BUILD_DIR, BENCH_DATA as in bench/README.md)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/mixed
cli=${VORMAND_CLI:-$build/cli/vormand-cli}
py=/usr/bin/python3
for tool in "$cli" photorec foremost ffmpeg zip 7z convert gs qpdf md5sum "$py"; do
    command -v "$tool" >/dev/null || [[ -x "$tool" ]] || {
        echo "mixed-scan: $tool is missing (build vormand-cli; scripts/install-deps)" >&2; exit 1; }
done
corpus=${KOLVEX_CORPUS_DIR:-$root/../shared/corpus}

image=$data/mixed.img
truth=$data/truth.tsv
# The image is made again only when the part of this script that makes it
# (everything before the runs) or the sample maker changes.
stamp="$(sed '/^work=\$(mktemp/,$d' "$0" | md5sum | cut -d' ' -f1) $(md5sum <"$root/tools/make-format-samples" | cut -d' ' -f1)"
mkdir -p "$data"

make_pool() {  # files made with the real tools, several of each kind and size
    local pool=$1
    rm -rf "$pool"; mkdir -p "$pool"
    local ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
    local i d s
    for i in 1 2 3 4 5 6; do
        d=$((i * 3)); s=$((160 + i * 32))x$((120 + i * 24))
        "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=25:duration=$d" -f lavfi -i "sine=frequency=$((300 + i * 50)):duration=$d:sample_rate=44100" \
            -c:v mpeg4 -q:v 4 -c:a libmp3lame "$pool/movie$i.avi"
        "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=25:duration=$d" -f lavfi -i "sine=duration=$d:sample_rate=44100" \
            -c:v mpeg4 -q:v 4 -c:a aac "$pool/movie$i.mp4"
        "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=25:duration=$d" -f lavfi -i "sine=duration=$d:sample_rate=48000" \
            -c:v mpeg4 -q:v 4 -c:a libvorbis "$pool/movie$i.mkv"
        # Program and elementary streams as ffmpeg writes them: no end codes.
        "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=25:duration=$d" -f lavfi -i "sine=duration=$d:sample_rate=48000" \
            -c:v mpeg2video -q:v 4 -c:a mp2 -f vob "$pool/program$i.mpg"
        "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=25:duration=$d" -f lavfi -i "sine=duration=$d:sample_rate=44100" \
            -c:v mpeg1video -q:v 4 -c:a mp2 -f mpeg "$pool/system$i.mpg"
        "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=25:duration=$d" -c:v mpeg2video -q:v 4 -f mpegts "$pool/stream$i.ts"
        "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=25:duration=$d" -c:v mpeg2video -q:v 4 -f mpeg2video "$pool/video$i.m2v"
        "${ff[@]}" -f lavfi -i "sine=frequency=$((200 + i * 70)):duration=$((d * 3)):sample_rate=44100" "$pool/tone$i.wav"
        "${ff[@]}" -f lavfi -i "sine=frequency=$((250 + i * 60)):duration=$((d * 8)):sample_rate=44100" \
            -c:a libmp3lame -b:a 192k -id3v2_version 3 -write_id3v1 1 -metadata title="Track $i" "$pool/song$i.mp3"
    done
    for i in $(seq 1 24); do
        s=$((200 + i * 40))x$((150 + i * 30))
        "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=1:duration=1" -frames:v 1 -q:v 3 "$pool/photo$i.jpg"
        if ((i <= 8)); then
            "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=1:duration=1" -frames:v 1 "$pool/picture$i.png"
            "${ff[@]}" -f lavfi -i "mandelbrot=size=$s:rate=1" -frames:v 1 "$pool/drawing$i.bmp"
            "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=1:duration=1" -frames:v 1 "$pool/scan$i.tif"
            "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=1:duration=1" -frames:v 1 "$pool/anim$i.gif"
            convert "$pool/picture$i.png" "$pool/layers$i.psd"
        fi
    done
    local text="$pool/.text"
    for i in 1 2 3 4 5 6 7 8; do
        head -c $((i * 400000)) /dev/urandom >"$pool/.random$i"
        seq 1 $((i * 30000)) | sed 's/^/line of text /' >"$text$i"
        ( cd "$pool" && zip -X -q "archive$i.zip" ".random$i" ".text$i" )
        ( cd "$pool" && 7z a -bd -bso0 -bsp0 "packed$i.7z" ".random$i" ".text$i" )
        # Text files end with a line end, as editors and tools write them.
        { printf '<!DOCTYPE html>\n<html><body><pre>\n'; cat "$text$i"; printf '</pre></body></html>\n'; } >"$pool/page$i.html"
        { printf '{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\n{\\pard '; sed 's/^\(.*\)$/\\{\1\\}/' "$text$i"; printf '\\par}\n}\n'; } >"$pool/letter$i.rtf"
        { printf '<?xml version="1.0"?>\n<lines>\n'; sed 's/.*/<l>&<\/l>/' "$text$i"; printf '</lines>\n'; } >"$pool/data$i.xml"
        ( cd "$pool" && zip -X -q -fz "large$i.zip" ".random$i" ".text$i" )
        { printf '%%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n3 0 obj\n<< /Length %d >>\nstream\n' $((i * 400000))
          cat "$pool/.random$i"; printf '\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%%%EOF'; } >"$pool/paper$i.pdf"
    done
    for kind in docx xlsx pptx; do
        for i in 1 2 3; do
            local dir="$pool/.$kind$i" part
            case $kind in docx) part=word/document.xml ;; xlsx) part=xl/workbook.xml ;; pptx) part=ppt/presentation.xml ;; esac
            mkdir -p "$dir/_rels" "$dir/$(dirname $part)" "$dir/media"
            printf '<?xml version="1.0"?><Types/>' >"$dir/[Content_Types].xml"
            printf '<?xml version="1.0"?><Relationships/>' >"$dir/_rels/.rels"
            { printf '<?xml version="1.0"?><doc>'; cat "$text$i"; printf '</doc>'; } >"$dir/$part"
            cp "$pool/photo$i.jpg" "$dir/media/image1.jpg"
            ( cd "$dir" && zip -X -q -r "$pool/office$i.$kind" "[Content_Types].xml" _rels "$part" media )
        done
    done
    # PDFs saved by an editor: a ghostscript document with incremental
    # updates, and a linearized one from qpdf.
    for i in 1 2 3 4; do
        printf '%%!PS\n/Times-Roman findfont 12 scalefont setfont\n' >"$pool/.doc.ps"
        for p in $(seq 1 $((i * 20))); do
            printf '72 720 moveto (Page %d of document %d) show\n' "$p" "$i"
            sed -n "$((p * 40)),$((p * 40 + 50))p" "$text$i" | sed 's/[()\\]//g' | awk '{printf "72 %d moveto (%s) show\n", 700 - NR * 12, $0}'
            printf 'showpage\n'
        done >>"$pool/.doc.ps"
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$pool/.doc$i.pdf" "$pool/.doc.ps"
        "$root/tools/add-pdf-updates" "$pool/.doc$i.pdf" "$pool/revised$i.pdf" "$i"
        qpdf --linearize "$pool/.doc$i.pdf" "$pool/linear$i.pdf"
    done
    rm -rf "$pool"/.[a-z]*
    if [[ -d "$corpus/formats" ]]; then
        for f in rar3-subdirs.rar rar3-solid.rar seektest.rar rar15-comment.rar \
                 textract-standardized_text.doc textract-standardized_text.xls FlashPix.ppt \
                 20110626_213900.psd Photoshop.psd; do
            cp "$corpus/formats/$f" "$pool/corpus-$f"
        done
    fi
    [[ -f "$corpus/raw/Canon-R6-pruned.CR3" ]] && cp "$corpus/raw/Canon-R6-pruned.CR3" "$pool/corpus-canon.cr3"
    return 0
}

if [[ ! -f "$image" || ! -f "$truth" || "$(cat "$data/.stamp" 2>/dev/null)" != "$stamp" ]]; then
    echo "mixed-scan: making the image (once)" >&2
    make_pool "$data/pool"
    "$py" - "$data/pool" "$image" "$truth" <<'PY'
import hashlib, os, random, sys
pool, image, truth = sys.argv[1:4]
size = 1 << 30
rng = random.Random(20261213)
names = sorted(os.listdir(pool))
files = []
for n in names:
    with open(os.path.join(pool, n), 'rb') as f:
        files.append((n, f.read()))
# Several copies of the pool, shuffled, until the image is about full.
order = []
total = 0
while True:
    batch = files[:]
    rng.shuffle(batch)
    added = False
    for n, b in batch:
        if total + len(b) + 200 * 1024 > size * 0.85:
            continue
        order.append((n, b)); total += len(b) + 64 * 1024; added = True
    if not added or total > size * 0.8:
        break
with open(image, 'wb') as out:
    out.truncate(size)
    pos = 4096
    rows = []
    copy = {}
    for i, (n, b) in enumerate(order):
        gap = rng.randrange(1, 16) * 4096
        filler = rng.randbytes(gap)
        out.seek(pos); out.write(filler); pos += gap
        copy[n] = copy.get(n, 0) + 1
        name = '%s#%d' % (n, copy[n])
        frag = len(b) > 64 * 1024 and i % 9 == 4   # about one in nine cut in two
        start = pos
        if frag:
            cut = (len(b) // 2) // 4096 * 4096
            hole = rng.randrange(8, 64) * 4096
            out.seek(pos); out.write(b[:cut]); pos += cut
            out.write(rng.randbytes(hole)); pos += hole
            out.write(b[cut:]); pos += len(b) - cut
        else:
            out.seek(pos); out.write(b); pos += len(b)
        end_pad = (-pos) % 4096
        out.write(rng.randbytes(end_pad)); pos += end_pad
        ext = n.rsplit('.', 1)[1].lower()
        rows.append('%s\t%s\t%d\t%d\t%s\t%s' % (name, ext, start, len(b), hashlib.md5(b).hexdigest(), 'yes' if frag else 'no'))
    # Random bytes up to the end: deleted data of unknown kind.
    while pos < size:
        n = min(8 << 20, size - pos)
        out.seek(pos); out.write(rng.randbytes(n)); pos += n
with open(truth, 'w') as t:
    t.write('name\text\toffset\tsize\tmd5\tfragmented\n')
    t.write('\n'.join(rows) + '\n')
PY
    rm -rf "$data/pool"
    printf '%s\n' "$stamp" >"$data/.stamp"
fi

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
sync
# Wall time, and the CPU time (user + system) beside it, since the machine may
# be shared with other work while the benchmark runs.
seconds() {
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/time" | awk '{printf "%s/%.2f", $1, $2 + $3}'
}

cat "$image" >/dev/null   # every tool reads from the page cache
ours=$(seconds sh -c "'$cli' scan '$image' --full --types any --json >'$work/ours.jsonl'")
# Records joined from pieces are not the image's bytes in a row: those are
# restored (outside the timing) and their files compared.
joined=$("$py" -c 'import json, sys
print(",".join(str(r["engine_index"]) for r in map(json.loads, filter(lambda l: l.startswith("{"), open(sys.argv[1]))) if r.get("joined")))' "$work/ours.jsonl")
if [[ -n "$joined" ]]; then
    "$cli" restore "$image" --full --types any --only "$joined" --flat --yes --json --to "$work/joined" \
        >"$work/joined.jsonl" 2>/dev/null || true
fi
mkdir -p "$work/photorec"
# PhotoRec writes its log into the current folder.
photorec_time=$(cd "$work" && seconds photorec /log /d "$work/photorec/f" /cmd "$image" \
    partition_none,fileopt,everything,enable,search)
foremost_time=$(seconds foremost -Q -t all -i "$image" -o "$work/foremost")

"$py" - "$image" "$truth" "$work" "$ours" "$photorec_time" "$foremost_time" <<'PY'
import collections, glob, hashlib, json, os, re, sys
image, truth, work = sys.argv[1:4]
measured = dict(ours=sys.argv[4], photorec=sys.argv[5], foremost=sys.argv[6])
times = {t: float(v.split('/')[0]) for t, v in measured.items()}
cpu = {t: float(v.split('/')[1]) for t, v in measured.items()}
rows = [l.rstrip('\n').split('\t') for l in open(truth)][1:]
by_start = {int(r[2]): r for r in rows}
kinds = {'jpg': 'jpg', 'png': 'png', 'gif': 'gif', 'tif': 'tif', 'bmp': 'bmp', 'psd': 'psd',
         'zip': 'zip', 'docx': 'docx', 'xlsx': 'xlsx', 'pptx': 'pptx', '7z': '7z', 'rar': 'rar',
         'doc': 'doc', 'xls': 'xls', 'ppt': 'ppt', 'avi': 'avi', 'wav': 'wav', 'mp3': 'mp3',
         'mp4': 'mp4', 'mkv': 'mkv', 'mpg': 'mpg', 'ts': 'ts', 'm2v': 'm2v', 'pdf': 'pdf',
         'html': 'html', 'rtf': 'rtf', 'xml': 'xml', 'cr3': 'cr3'}

def md5_range(f, start, size):
    f.seek(start)
    h = hashlib.md5()
    left = size
    while left > 0:
        b = f.read(min(left, 1 << 20))
        if not b: break
        h.update(b); left -= len(b)
    return h.hexdigest()

found = {t: collections.Counter() for t in times}
intact = {t: collections.Counter() for t in times}
outputs = {}
# Ours: records with the first sector (or cluster: 512-byte units from 2)
# and a size.
recs = []
for line in open(os.path.join(work, 'ours.jsonl')):
    line = line.strip()
    if not line.startswith('{'): continue
    r = json.loads(line)
    if r.get('sector') is not None:
        recs.append((r['sector'] * 512, r['size'], r.get('joined', False), r['engine_index']))
    elif r.get('cluster') is not None:
        recs.append(((r['cluster'] - 2) * 512, r['size'], r.get('joined', False), r['engine_index']))
outputs['ours'] = len(recs)
restored = {}  # engine index -> file restored from a join
if os.path.exists(os.path.join(work, 'joined.jsonl')):
    for line in open(os.path.join(work, 'joined.jsonl')):
        if line.startswith('{'):
            r = json.loads(line)
            if r.get('written_to'):
                restored[r['engine_index']] = r['written_to']

def file_md5(p):
    return hashlib.md5(open(p, 'rb').read()).hexdigest()

with open(image, 'rb') as f:
    best = {}
    for start, size, joined, index in recs:
        if start in by_start:
            best.setdefault(start, []).append((size, joined, index))
    for start, cands in best.items():
        r = by_start[start]
        found['ours'][r[1]] += 1
        whole = any(md5_range(f, start, s) == r[4] for s in set(s for s, j, i in cands if not j) if s == int(r[3]))
        pieced = any(s == int(r[3]) and i in restored and file_md5(restored[i]) == r[4] for s, j, i in cands if j)
        if whole or pieced:
            intact['ours'][r[1]] += 1

def from_files(tool, paths, offset_of):
    n = 0
    hits = {}
    for p in paths:
        o = offset_of(p)
        if o is None: continue
        n += 1
        if o in by_start:
            hits.setdefault(o, []).append(p)
    outputs[tool] = n
    for o, ps in hits.items():
        r = by_start[o]
        found[tool][r[1]] += 1
        if any(os.path.getsize(p) == int(r[3]) and hashlib.md5(open(p, 'rb').read()).hexdigest() == r[4] for p in ps):
            intact[tool][r[1]] += 1

def photorec_offset(p):
    m = re.match(r'f(\d+)', os.path.basename(p))
    return int(m.group(1)) * 512 if m else None
from_files('photorec', [p for p in glob.glob(os.path.join(work, 'photorec', 'f*', '*')) if os.path.isfile(p) and not p.endswith('report.xml')], photorec_offset)

def foremost_offset(p):
    m = re.match(r'(\d+)', os.path.basename(p))
    return int(m.group(1)) * 512 if m else None
from_files('foremost', [p for p in glob.glob(os.path.join(work, 'foremost', '*', '*')) if os.path.isfile(p)], foremost_offset)

totals = collections.Counter(r[1] for r in rows)
frags = collections.Counter(r[1] for r in rows if r[5] == 'yes')
print('| format | files (cut in two) | ours found / intact | PhotoRec found / intact | foremost found / intact |')
print('|---|---:|---:|---:|---:|')
missed = []
for k in sorted(totals):
    print('| %s | %d (%d) | %d / %d | %d / %d | %d / %d |' % (k, totals[k], frags[k], found['ours'][k], intact['ours'][k],
          found['photorec'][k], intact['photorec'][k], found['foremost'][k], intact['foremost'][k]))
    if intact['photorec'][k] > intact['ours'][k]:
        missed.append(k)
print('| all | %d (%d) | %d / %d | %d / %d | %d / %d |' % (len(rows), sum(frags.values()),
      sum(found['ours'].values()), sum(intact['ours'].values()), sum(found['photorec'].values()),
      sum(intact['photorec'].values()), sum(found['foremost'].values()), sum(intact['foremost'].values())))
print()
print('| | ours | PhotoRec 7.1 | foremost |')
print('|---|---:|---:|---:|')
print('| records / files written | %d | %d | %d |' % (outputs['ours'], outputs['photorec'], outputs['foremost']))
print('| wall time | %.1f s | %.1f s | %.1f s |' % (times['ours'], times['photorec'], times['foremost']))
print('| CPU time (user + system) | %.1f s | %.1f s | %.1f s |' % (cpu['ours'], cpu['photorec'], cpu['foremost']))
ratio = times['ours'] / times['photorec'] if times['photorec'] else float('inf')
print()
print('wall-time ratio ours / PhotoRec: %.2f (target <= 0.5)' % ratio)
print('formats where PhotoRec has more files intact: %s' % (', '.join(missed) or 'none'))
sys.exit(0 if ratio <= 0.5 and not missed else 1)
PY
