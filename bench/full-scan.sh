#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Full scan of image files: ours (FindErasedFilesScan through the C
# interface, bench/full-scan-driver.c), PhotoRec 7.1 and foremost on the same
# cached images in one run, against `cat IMAGE > /dev/null`.
#
# Images (made once, kept in $BENCH_DATA/full-scan):
#   random.img  1 GiB of random bytes with camera-style JPEGs (EXIF and a
#               thumbnail), PNG, BMP, GIF89a, TIFF (both byte orders) and PSD
#               files, each at a 4 KiB boundary
#   fat32.img   FAT32, 1 GiB, 4 KiB clusters, free space random, holding the
#               same files; every fourth one deleted with mtools
#   noise.img   1 GiB of random bytes only: clusters that match nothing
#
# Per format and tool: files found (something recorded or recovered that
# starts at the file's first byte) and files found exactly (ours: the
# recorded size is the file's measured size; peers: the recovered bytes'
# MD5 equals the file's); wall times, ratios and our peak memory.
#
# Targets: noise.img at least 2 GB/s; on random.img and fat32.img our wall
# time at most 0.5 x PhotoRec's and every placed file found exactly; peak
# memory at most 64 MiB. Exits non-zero when one is missed.
#
#   bench/full-scan.sh        (BUILD_DIR, BENCH_DATA, RUNS as in bench/README.md)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/full-scan
runs=${RUNS:-3}
py=/usr/bin/python3
lib=$build/engine/libkolvex.so
for tool in photorec foremost ffmpeg convert exiftool mkfs.fat mcopy mdel mshowfat openssl cc "$py"; do
    command -v "$tool" >/dev/null || { echo "full-scan: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[[ -f $lib ]] || { echo "full-scan: build the engine first (cmake --build $build --target kolvex)" >&2; exit 1; }
corpus=${KOLVEX_CORPUS_DIR:-$root/../shared/corpus}
export TZ=UTC SOURCE_DATE_EPOCH=1262347200 MTOOLS_SKIP_CHECK=1

mkdir -p "$data"
driver=$data/full-scan-driver
cc -O2 -std=c11 -Wall -Wextra -I"$root/engine/include" "$root/bench/full-scan-driver.c" \
    -L"$(dirname "$lib")" -lkolvex -Wl,-rpath,"$(dirname "$lib")" -o "$driver"

# The size a scan must record for a file: where its own structure ends.
measured_size() {
    "$py" - "$@" <<'PY'
import struct, sys
def jpeg(d): return d.rfind(b'\xff\xd9') + 2
def png(d):
    at = 8
    while at + 8 <= len(d):
        n, t = struct.unpack('>I4s', d[at:at + 8]); at += 12 + n
        if t == b'IEND': return at
    return 0
def bmp(d): return struct.unpack('<I', d[2:6])[0]
def psd(d):
    ch, h, w, depth = struct.unpack('>HIIH', d[12:24])
    at = 26
    for _ in range(3): at += 4 + struct.unpack('>I', d[at:at + 4])[0]
    method = struct.unpack('>H', d[at:at + 2])[0]; at += 2
    if method == 0: return at + ch * h * ((w * depth + 7) // 8)
    counts = struct.unpack('>%dH' % (ch * h), d[at:at + 2 * ch * h])
    return at + 2 * ch * h + sum(counts)
def tiff(d):
    e = '<' if d[:2] == b'II' else '>'
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4}
    end, ifd, seen = 8, struct.unpack(e + 'I', d[4:8])[0], set()
    while ifd and ifd not in seen:
        seen.add(ifd)
        n = struct.unpack(e + 'H', d[ifd:ifd + 2])[0]
        end = max(end, ifd + 2 + 12 * n + 4)
        tags = {}
        for i in range(n):
            entry = ifd + 2 + 12 * i
            tag, typ, count = struct.unpack(e + 'HHI', d[entry:entry + 8])
            size = sizes.get(typ, 1) * count
            at = struct.unpack(e + 'I', d[entry + 8:entry + 12])[0] if size > 4 else entry + 8
            end = max(end, at + size)
            if tag in (273, 279, 324, 325):
                f = {3: 'H', 4: 'I', 13: 'I'}[typ]
                tags[tag] = struct.unpack(e + f * count, d[at:at + size])
        for o, c in ((273, 279), (324, 325)):
            for a, b in zip(tags.get(o, ()), tags.get(c, ())): end = max(end, a + b)
        ifd = struct.unpack(e + 'I', d[ifd + 2 + 12 * n:ifd + 6 + 12 * n])[0]
    return end
for path in sys.argv[1:]:
    d = open(path, 'rb').read()
    ext = path.rsplit('.', 1)[1].lower()
    print({'jpg': jpeg, 'png': png, 'bmp': bmp, 'psd': psd, 'tif': tiff, 'gif': len}[ext](d))
PY
}

make_pool() {
    local pool=$1 i s src
    rm -rf "$pool"; mkdir -p "$pool"
    local ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
    local sizes=(1280x960 1600x1200 2048x1536 2592x1944 3264x2448 1920x1080 2304x1728 1024x768)
    local sources=(testsrc2 mandelbrot rgbtestsrc smptehdbars cellauto)
    for i in $(seq 1 110); do
        s=${sizes[$((i % ${#sizes[@]}))]}
        src=${sources[$((i % ${#sources[@]}))]}
        [[ $src == cellauto ]] && src="cellauto=rule=$((i % 250 + 2)):random_seed=$i:ratio=0.5"
        [[ $src == *=* ]] && src+=":" || src+="="
        "${ff[@]}" -f lavfi -i "${src}size=$s:rate=1,noise=alls=$((4 + i % 9)):allf=t" -frames:v 1 -q:v $((2 + i % 4)) "$pool/camera$i.jpg"
        "${ff[@]}" -i "$pool/camera$i.jpg" -vf scale=160:120 -q:v 5 "$pool/.thumb.jpg"
        exiftool -q -overwrite_original -Make=Kolvex "-Model=Bench Camera $((i % 7))" \
            "-DateTimeOriginal=2010:01:$((i % 28 + 1)) 12:00:00" "-ThumbnailImage<=$pool/.thumb.jpg" "$pool/camera$i.jpg"
    done
    for i in $(seq 1 12); do
        s=$((160 + i * 48))x$((120 + i * 36))
        "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=1" -frames:v 1 $( ((i % 3 == 0)) && echo -pix_fmt rgba ) "$pool/picture$i.png"
        "${ff[@]}" -f lavfi -i "mandelbrot=size=$s:rate=1" -frames:v 1 $( ((i % 2)) && echo -pix_fmt pal8 ) "$pool/drawing$i.bmp"
        if ((i % 2)); then
            "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=5" -t 1 "$pool/anim$i.gif"
        else
            convert -seed "$i" -size "$s" plasma:fractal -colors 128 "$pool/still$i.gif"
        fi
    done
    for i in $(seq 1 8); do
        s=$((200 + i * 40))x$((150 + i * 30))
        local c=(none lzw zip)
        convert -seed "$i" -size "$s" plasma:fractal -depth 8 -define tiff:endian=lsb -compress "${c[$((i % 3))]}" "$pool/scan-le$i.tif"
        convert -seed "$((i + 50))" -size "$s" plasma:fractal -depth 8 -define tiff:endian=msb -compress "${c[$(((i + 1) % 3))]}" \
            $( ((i % 4 == 0)) && echo -define tiff:tile-geometry=64x64 ) "$pool/scan-be$i.tif"
        convert -seed "$((i + 90))" -size "$s" plasma:fractal -depth 8 -compress "$( ((i % 2)) && echo none || echo rle )" "$pool/layers$i.psd"
    done
    if [[ -d "$corpus/jpeg-exif" ]]; then
        for f in "$corpus"/jpeg-exif/*.jpg; do cp "$f" "$pool/corpus-${f##*/}"; done
    fi
    if [[ -d "$corpus/formats" ]]; then
        cp "$corpus/formats/20110626_213900.psd" "$corpus/formats/Photoshop.psd" "$pool/" 2>/dev/null || true
    fi
    rm -f "$pool/.thumb.jpg"
}

# 1 GiB of reproducible random bytes (AES-CTR keyed by $1).
random_gib() {
    openssl enc -aes-128-ctr -nosalt -pbkdf2 -pass "pass:$1" </dev/zero 2>/dev/null | head -c 1G || true
}

# The images are remade when the code that makes them changes.
stamp="$(sed -n '/^measured_size()/,/^fi$/p' "$0" | md5sum | cut -d' ' -f1)"
if [[ ! -f "$data/fat32.tsv" || "$(cat "$data/.stamp" 2>/dev/null)" != "$stamp" ]]; then
    echo "full-scan: making the images (once)" >&2
    pool=$data/pool
    make_pool "$pool"
    mapfile -t names < <(cd "$pool" && ls)
    mapfile -t sizes < <(cd "$pool" && measured_size "${names[@]}")
    : >"$data/pool.tsv"
    for i in "${!names[@]}"; do printf '%s\t%s\n' "${names[$i]}" "${sizes[$i]}" >>"$data/pool.tsv"; done

    random_gib noise >"$data/noise.img"
    random_gib random >"$data/random.img"
    "$py" - "$pool" "$data/pool.tsv" "$data/random.img" "$data/random.tsv" <<'PY'
import hashlib, random, sys
pool, table, image, truth = sys.argv[1:5]
rows = [l.rstrip('\n').split('\t') for l in open(table)]
rng = random.Random(20261213)
rng.shuffle(rows)
out = open(image, 'r+b')
pos = 1 << 20
with open(truth, 'w') as t:
    t.write('name\toffset\tsize\tmd5\tprefix_md5\n')
    for name, size in rows:
        b = open(f'{pool}/{name}', 'rb').read()
        pos = (pos + rng.randrange(16, 512) * 1024 + 4095) // 4096 * 4096
        out.seek(pos); out.write(b)
        t.write(f'{name}\t{pos}\t{size}\t{hashlib.md5(b).hexdigest()}\t{hashlib.md5(b[:int(size)]).hexdigest()}\n')
        pos += len(b)
assert pos < 1 << 30
PY
    random_gib fat32 >"$data/fat32.img"
    mkfs.fat -F 32 -s 8 -i 5CA40032 -n BENCH "$data/fat32.img" >/dev/null
    i=0
    : >"$data/fat32.clusters"
    while IFS=$'\t' read -r name size; do
        mcopy -i "$data/fat32.img" "$pool/$name" "::/$name"
        first=$(mshowfat -i "$data/fat32.img" "::/$name" | sed -n 's/.*<\([0-9]*\).*/\1/p')
        deleted=no; ((i % 4 == 3)) && deleted=yes
        printf '%s\t%s\t%s\t%s\n' "$name" "$size" "$first" "$deleted" >>"$data/fat32.clusters"
        i=$((i + 1))
    done <"$data/pool.tsv"
    while IFS=$'\t' read -r name _ _ deleted; do
        [[ $deleted == yes ]] && mdel -i "$data/fat32.img" "::/$name"
    done <"$data/fat32.clusters"
    "$py" - "$pool" "$data/fat32.img" "$data/fat32.clusters" "$data/fat32.tsv" <<'PY'
import hashlib, struct, sys
pool, image, clusters, truth = sys.argv[1:5]
boot = open(image, 'rb').read(512)
bps, spc, reserved, fats = struct.unpack('<HBHB', boot[11:17])
per_fat = struct.unpack('<I', boot[36:40])[0]
data_start = (reserved + fats * per_fat) * bps
with open(truth, 'w') as t:
    t.write('name\toffset\tsize\tmd5\tprefix_md5\tdeleted\n')
    for line in open(clusters):
        name, size, first, deleted = line.rstrip('\n').split('\t')
        b = open(f'{pool}/{name}', 'rb').read()
        offset = data_start + (int(first) - 2) * bps * spc
        t.write(f'{name}\t{offset}\t{size}\t{hashlib.md5(b).hexdigest()}\t{hashlib.md5(b[:int(size)]).hexdigest()}\t{deleted}\n')
PY
    rm -rf "$pool" "$data/fat32.clusters"
    printf '%s\n' "$stamp" >"$data/.stamp"
fi

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
timed() {  # timed NAME COMMAND...: wall seconds on stdout; output in NAME.out, peak KiB in NAME.peak
    local name=$1; shift
    /usr/bin/time -f '%e %M' -o "$name.time" "$@" >"$name.out" 2>/dev/null || true
    local wall peak
    read -r wall peak <"$name.time"
    echo "$peak" >>"$name.peak"
    echo "$wall"
}

declare -A wall
for img in noise random fat32; do
    image=$data/$img.img
    cat "$image" >/dev/null; cat "$image" >/dev/null   # every tool reads from the page cache
    wall[$img.cat]=$(for r in $(seq "$runs"); do timed "$work/cat" sh -c 'cat "$0" >/dev/null' "$image"; done | median)
    wall[$img.ours]=$(for r in $(seq "$runs"); do timed "$work/ours-$img" "$driver" "$image"; done | median)
    [[ $img == noise ]] && continue
    mkdir -p "$work/photorec-$img"   # PhotoRec makes f.1, f.2 ... but not their folder
    wall[$img.photorec]=$(cd "$work" && timed "$work/photorec-$img" photorec /log /d "$work/photorec-$img/f" \
        /cmd "$image" partition_none,fileopt,everything,enable,wholespace,search)
    wall[$img.foremost]=$(timed "$work/foremost-$img" foremost -Q -t all -i "$image" -o "$work/foremost-$img")
done
ours_peak=$(cat "$work"/ours-*.peak | sort -n | tail -1)

"$py" - "$data" "$work" "$runs" \
    "${wall[noise.cat]}" "${wall[noise.ours]}" \
    "${wall[random.cat]}" "${wall[random.ours]}" "${wall[random.photorec]}" "${wall[random.foremost]}" \
    "${wall[fat32.cat]}" "${wall[fat32.ours]}" "${wall[fat32.photorec]}" "${wall[fat32.foremost]}" <<'PY'
import collections, glob, hashlib, os, re, struct, sys
data, work, runs = sys.argv[1], sys.argv[2], sys.argv[3]
w = list(map(float, sys.argv[4:]))
times = {'noise': dict(cat=w[0], ours=w[1]),
         'random': dict(cat=w[2], ours=w[3], photorec=w[4], foremost=w[5]),
         'fat32': dict(cat=w[6], ours=w[7], photorec=w[8], foremost=w[9])}
gib = 1 << 30
missed = []

def recall(img, cluster_bytes, data_start):
    rows = [l.rstrip('\n').split('\t') for l in open(f'{data}/{img}.tsv')][1:]
    by_offset = {int(r[1]): r for r in rows}
    fmt = lambda r: r[0].rsplit('.', 1)[1].lower()
    total = collections.Counter(fmt(r) for r in rows)
    found = {t: collections.Counter() for t in ('ours', 'photorec', 'foremost')}
    exact = {t: collections.Counter() for t in ('ours', 'photorec', 'foremost')}
    outputs = collections.Counter()
    # Ours: "cluster size extension kind" per reported file.
    for line in open(f'{work}/ours-{img}.out'):
        parts = line.rstrip('\n').split('\t')
        if len(parts) != 4: continue
        outputs['ours'] += 1
        offset = data_start + (int(parts[0]) - 2) * cluster_bytes
        r = by_offset.get(offset)
        if r is None: continue
        found['ours'][fmt(r)] += 1
        exact['ours'][fmt(r)] += int(parts[1]) == int(r[2])
    def from_files(tool, paths, unit_offset):
        hits = {}
        for p in paths:
            m = re.match(r'f?(\d+)', os.path.basename(p))
            if not m: continue
            outputs[tool] += 1
            o = int(m.group(1)) * 512 + unit_offset
            if o in by_offset: hits.setdefault(o, []).append(p)
        for o, ps in hits.items():
            r = by_offset[o]
            found[tool][fmt(r)] += 1
            exact[tool][fmt(r)] += any(hashlib.md5(open(p, 'rb').read()).hexdigest() in (r[3], r[4]) for p in ps)
    from_files('photorec', [p for p in glob.glob(f'{work}/photorec-{img}/f*/*') if not p.endswith('.xml')], 0)
    from_files('foremost', [p for p in glob.glob(f'{work}/foremost-{img}/*/*')], 0)
    return total, found, exact, outputs, rows

boot = open(f'{data}/fat32.img', 'rb').read(512)
bps, spc, reserved, fats = struct.unpack('<HBHB', boot[11:17])
per_fat = struct.unpack('<I', boot[36:40])[0]
fat_data_start = (reserved + fats * per_fat) * bps

for img, cluster_bytes, data_start in (('random', 512, 0), ('fat32', bps * spc, fat_data_start)):
    total, found, exact, outputs, rows = recall(img, cluster_bytes, data_start)
    print(f'### {img}.img ({len(rows)} files placed)')
    print()
    print('| format | files | ours found / exact | PhotoRec found / exact | foremost found / exact |')
    print('|---|---:|---:|---:|---:|')
    for k in sorted(total):
        print(f"| {k} | {total[k]} | {found['ours'][k]} / {exact['ours'][k]} | {found['photorec'][k]} / {exact['photorec'][k]} | {found['foremost'][k]} / {exact['foremost'][k]} |")
    s = lambda c: sum(c.values())
    print(f"| all | {len(rows)} | {s(found['ours'])} / {s(exact['ours'])} | {s(found['photorec'])} / {s(exact['photorec'])} | {s(found['foremost'])} / {s(exact['foremost'])} |")
    print(f"| files reported or recovered | | {outputs['ours']} | {outputs['photorec']} | {outputs['foremost']} |")
    print()
    t = times[img]
    print('| | cat | ours | PhotoRec 7.1 | foremost |')
    print('|---|---:|---:|---:|---:|')
    print(f"| wall time | {t['cat']:.2f} s | {t['ours']:.2f} s | {t['photorec']:.2f} s | {t['foremost']:.2f} s |")
    print(f"| throughput | {gib / t['cat'] / 1e9:.2f} GB/s | {gib / t['ours'] / 1e9:.2f} GB/s | {gib / t['photorec'] / 1e9:.3f} GB/s | {gib / t['foremost'] / 1e9:.3f} GB/s |")
    print(f"| ratio ours / tool | {t['ours'] / t['cat']:.2f} | | {t['ours'] / t['photorec']:.3f} | {t['ours'] / t['foremost']:.3f} |")
    print()
    if t['ours'] > 0.5 * t['photorec']: missed.append(f'{img}: ours > 0.5 x PhotoRec')
    if s(exact['ours']) != len(rows): missed.append(f'{img}: {len(rows) - s(exact["ours"])} files not found exactly')

t = times['noise']
print('### noise.img (random bytes only)')
print()
print('| | cat | ours | ratio |')
print('|---|---:|---:|---:|')
print(f"| wall time | {t['cat']:.2f} s | {t['ours']:.2f} s | {t['ours'] / t['cat']:.2f} |")
print(f"| throughput | {gib / t['cat'] / 1e9:.2f} GB/s | {gib / t['ours'] / 1e9:.2f} GB/s | |")
print()
if gib / t['ours'] < 2e9: missed.append('noise.img below 2 GB/s')
open(f'{work}/missed', 'w').write('\n'.join(missed))
for m in missed: print('MISSED:', m)
PY
printf '| our peak memory (largest max RSS of the scans) | %s KiB | target <= 65536 KiB |\n' "$ours_peak"
((ours_peak <= 65536)) || { echo "MISSED: peak memory above 64 MiB"; exit 1; }
[[ ! -s "$work/missed" ]]
