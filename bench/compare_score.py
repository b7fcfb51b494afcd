#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Scoring of bench/compare (standard library only).

    compare_score.py corpus CORPUS_DIR OUTDIR
        Unpacks the third-party volumes that come with a truth table and have
        deleted files into OUTDIR/<name>.img, with a manifest in the format of
        tools/make-compare-volumes, and OUTDIR/volumes.tsv.

    compare_score.py shapes SOURCE_ROOT PARTITIONS_DIR OUTDIR
        The exFAT card of tests/fixtures and whole-disk images of
        tools/make-partition-fixtures (already made in PARTITIONS_DIR) as
        OUTDIR/<name>.img with manifests of their deleted files, paths of a
        partitioned disk below "/pN" (N as Linux numbers the partition).

    compare_score.py score RUNS_DIR RESULTS_DIR VOLUME_DIR...
        Scores every tool's run on every volume against the manifests and
        writes RESULTS_DIR/compare.md and compare.tsv. Exits 1 when a target
        is missed and STRICT=1 is set, 2 when a run of ours failed.
"""
import collections
import csv
import gzip
import hashlib
import json
import os
import re
import shutil
import sys
import zipfile

# --- Third-party volumes ----------------------------------------------------------

CORPUS = [
    # name, archive, member (None: gzip), truth table, filter on the truth's image column, file system
    ('6-undel-fat', '6-undel-fat.zip', '6-fat-undel.dd', '6-undel-fat.truth.tsv', None, 'FAT16'),
    ('7-undel-ntfs', '7-undel-ntfs.zip', '7-ntfs-undel.dd', '7-undel-ntfs.truth.tsv', None, 'NTFS'),
    ('8-jpeg-search', '8-jpeg-search.zip', '8-jpeg-search.dd', '8-jpeg-search.truth.tsv', None, 'NTFS'),
    ('fatcat-deleted', 'fatcat-deleted.img.gz', None, 'fatcat.truth.tsv', 'fatcat-deleted.img', 'FAT32'),
]
NOTES = {
    '6-undel-fat': 'DFTT #6: deleted files and folders, three of them fragmented',
    '7-undel-ntfs': 'DFTT #7: resident, fragmented, stream, deleted folders, reused parent',
    '8-jpeg-search': 'DFTT #8: JPEG search; live files listed in the truth table too',
    'fatcat-deleted': 'fatcat: a deleted file in a deleted folder',
}


def read_truth(path):
    lines = [l for l in open(path, encoding='utf-8').read().splitlines() if l and not l.startswith('#')]
    return list(csv.DictReader(lines, delimiter='\t'))


def keep_original(image, row, size, md5, folder):
    """The file's bytes, where the truth table says where they lie (FAT:
    sector runs, or a start cluster of a contiguous file), checked by MD5."""
    runs = []
    if row.get('sectors'):
        for part in row['sectors'].split(','):
            a, _, b = part.partition('-')
            runs.append((int(a) * 512, (int(b or a) - int(a) + 1) * 512))
    elif row.get('start_cluster', '-').isdigit():
        # fatcat images: cluster N is sector 1606 + N, one sector per cluster.
        runs.append(((1606 + int(row['start_cluster'])) * 512, size))
    if not runs:
        return
    data = bytearray()
    with open(image, 'rb') as f:
        for offset, length in runs:
            f.seek(offset)
            data += f.read(length)
    data = bytes(data[:size])
    if hashlib.md5(data).hexdigest() == md5:
        os.makedirs(folder, exist_ok=True)
        open(os.path.join(folder, md5), 'wb').write(data)


def corpus(corpus_dir, out):
    volumes = os.path.join(corpus_dir, 'volumes')
    os.makedirs(out, exist_ok=True)
    rows_out = []
    for name, archive, member, truth, image_filter, fs in CORPUS:
        src = os.path.join(volumes, archive)
        if not os.path.exists(src) or not os.path.exists(os.path.join(volumes, truth)):
            continue
        image = os.path.join(out, name + '.img')
        if not os.path.exists(image):
            with open(image + '.part', 'wb') as f:
                if member is None:
                    with gzip.open(src) as g:
                        shutil.copyfileobj(g, f)
                else:
                    with zipfile.ZipFile(src) as z:
                        inner = next(n for n in z.namelist() if n.endswith('/' + member) or n == member)
                        with z.open(inner) as g:
                            shutil.copyfileobj(g, f)
            os.replace(image + '.part', image)
        rows = []
        for r in read_truth(os.path.join(volumes, truth)):
            if image_filter and r.get('image') != image_filter:
                continue
            md5 = r.get('md5', '')
            if not re.fullmatch(r'[0-9a-f]{32}', md5) or r['path'].endswith(('\\', '/')):
                continue
            size = int(r['size'])
            if size == 0:
                continue
            path = '/' + r['path'].replace('\\', '/').lstrip('/')
            where = r.get('clusters') or r.get('sectors') or ''
            layout = 'resident' if where == 'resident' else 'fragmented' if ',' in where else 'contiguous'
            base = path.rsplit('/', 1)[1]
            if ':' in base:
                layout = 'stream'   # a named stream of a file, not a file of its own
            kind = base.rsplit('.', 1)[1].lower() if '.' in base else '-'
            if 'JPEG' in r.get('notes', '') and r.get('raw_jpeg_in_image', '').startswith('yes') \
                    and 'Word' not in r.get('notes', '') and 'random data' not in r.get('notes', ''):
                kind = 'jpg'
            rows.append(dict(path=path, size=size, md5=md5, deleted=r['deleted'], entry='yes', layout=layout,
                             intact='yes', offset='-', kind=kind))
            keep_original(image, r, size, md5, os.path.join(out, 'originals'))
        with open(os.path.join(out, name + '.manifest.tsv'), 'w', encoding='utf-8') as f:
            f.write('path\tsize\tmd5\tdeleted\tentry\tlayout\tintact\toffset\tkind\n')
            for r in rows:
                f.write('\t'.join(str(r[k]) for k in ('path', 'size', 'md5', 'deleted', 'entry', 'layout', 'intact',
                                                       'offset', 'kind')) + '\n')
        rows_out.append('%s\t%s\t%d\t%d\t%d\t%s' % (name, fs, os.path.getsize(image), len(rows),
                                                     sum(r['deleted'] == 'yes' for r in rows), NOTES[name]))
    with open(os.path.join(out, 'volumes.tsv'), 'w') as f:
        f.write('name\tfs\tbytes\tfiles\tdeleted\tnote\n')
        for line in rows_out:
            f.write(line + '\n')


# --- exFAT and partitioned disks ------------------------------------------------------

SHAPES = [
    # name, file system column, note
    ('exfat', 'exFAT', 'mkfs.exfat, filled through exfat-fuse: deleted files in the root, a live and a deleted '
                       'folder, Cyrillic and long names, one fragmented file'),
    ('gpt-fat-ntfs', 'GPT: FAT32, NTFS', 'whole disk, sfdisk: FAT32 (mkfs.fat, mtools) and NTFS (the NTFS test '
                                         'volume) partitions'),
    ('mbr-logical', 'MBR: FAT16, FAT32 logical', 'whole disk, sfdisk: FAT16 primary, FAT32 logical in an extended '
                                                 'partition'),
]


def write_manifest(path, rows):
    with open(path, 'w', encoding='utf-8') as f:
        f.write('path\tsize\tmd5\tdeleted\tentry\tlayout\tintact\toffset\tkind\n')
        for r in rows:
            f.write('\t'.join(str(r[k]) for k in ('path', 'size', 'md5', 'deleted', 'entry', 'layout', 'intact',
                                                   'offset', 'kind')) + '\n')


def shape_row(path, size, md5, layout):
    base = path.rsplit('/', 1)[1]
    return dict(path=path, size=size, md5=md5, deleted='yes', entry='yes', layout=layout, intact='yes',
                offset='-', kind=base.rsplit('.', 1)[1].lower() if '.' in base else '-')


def shapes(root, partitions, out):
    os.makedirs(out, exist_ok=True)
    fixtures = os.path.join(root, 'tests', 'fixtures')
    # What the NTFS volume's own table says of each file's layout.
    ntfs_layout = {}
    for r in csv.DictReader(open(os.path.join(fixtures, 'ntfs', 'ntfs-basic.tsv'), encoding='utf-8'),
                            delimiter='\t'):
        shows = r.get('shows', '')
        ntfs_layout[r['md5']] = ('resident' if shows == 'resident' else
                                 'fragmented' if 'fragment' in shows else 'contiguous')
    table = []
    for name, fs, note in SHAPES:
        image = os.path.join(out, name + '.img')
        rows = []
        if name == 'exfat':
            if not os.path.exists(image):
                with gzip.open(os.path.join(fixtures, 'exfat', 'exfat-basic.img.gz')) as g, \
                        open(image + '.part', 'wb') as f:
                    shutil.copyfileobj(g, f)
                os.replace(image + '.part', image)
            for r in csv.DictReader(open(os.path.join(fixtures, 'exfat', 'exfat-basic.tsv'), encoding='utf-8'),
                                    delimiter='\t'):
                rows.append(shape_row(r['path'].replace('\\', '/'), int(r['size']), r['md5'],
                                      'fragmented' if r['shows'] == 'fragmented' else 'contiguous'))
        else:
            shutil.copyfile(os.path.join(partitions, name + '.img'), image)
            for r in csv.DictReader(open(os.path.join(partitions, name + '.tsv'), encoding='utf-8'),
                                    delimiter='\t'):
                path = '/p%s%s' % (r['partition'], r['path'].replace('\\', '/'))
                rows.append(shape_row(path, int(r['size']), r['md5'], ntfs_layout.get(r['md5'], 'contiguous')))
        write_manifest(os.path.join(out, name + '.manifest.tsv'), rows)
        table.append('%s\t%s\t%d\t%d\t%d\t%s' % (name, fs, os.path.getsize(image), len(rows), len(rows), note))
    with open(os.path.join(out, 'volumes.tsv'), 'w') as f:
        f.write('name\tfs\tbytes\tfiles\tdeleted\tnote\n')
        for line in table:
            f.write(line + '\n')


# --- Scoring --------------------------------------------------------------------------

TOOLS = [
    # id, label, what it does
    ('ours-list', 'ours: fast scan, list', 'list'),
    ('fls', 'fls -r -d -p', 'list'),
    ('ntfsundelete-scan', 'ntfsundelete --scan', 'list'),
    ('ours-restore', 'ours: fast scan, restore', 'restore'),
    ('tsk_recover', 'tsk_recover', 'restore'),
    ('ntfsundelete', 'ntfsundelete --undelete', 'restore'),
    ('ours-full', 'ours: full scan, restore', 'carve'),
    ('photorec', 'PhotoRec', 'carve'),
    ('foremost', 'foremost', 'carve'),
    ('scalpel', 'scalpel', 'carve'),
]
LABEL = {t: l for t, l, _ in TOOLS}
REPORTS = {'photorec': {'report.xml'}, 'foremost': {'audit.txt'}, 'scalpel': {'audit.txt'}}
# Formats our full scan recognises (by the extension of the original).
OUR_FORMATS = ['jpg', 'tif', 'gif', 'png', 'bmp', 'psd', 'avi', 'wav', 'zip', 'docx', 'xlsx', 'pptx', 'rar', '7z',
               'doc', 'xls', 'ppt', 'pdf', 'html', 'rtf', 'xml', 'mp3', 'mp4', 'mkv', 'mpg', 'vob', 'ts', 'm2v']


class Row:
    def __init__(self, d):
        self.path, self.size, self.md5 = d['path'], int(d['size']), d['md5']
        self.deleted = d['deleted'] == 'yes'
        self.entry, self.layout, self.intact = d['entry'] == 'yes', d['layout'], d['intact'] == 'yes'
        self.kind = d['kind']

    @property
    def restorable(self):
        """What a restore from the file system's records must give back byte for byte."""
        return self.deleted and self.entry and self.intact and self.layout in ('contiguous', 'resident', 'small')

    @property
    def carvable(self):
        return self.deleted and self.intact and self.layout in ('contiguous', 'resident', 'small')


def load_manifest(path):
    return [Row(d) for d in csv.DictReader(open(path, encoding='utf-8'), delimiter='\t')]


def component_match(want, got):
    """Equal names, ignoring case; a deleted FAT name without a long name has
    lost its first character, which every tool shows differently."""
    w, g = want.casefold(), got.casefold()
    return w == g or (len(w) == len(g) > 1 and w[1:] == g[1:])


def path_match(want, got):
    w = [c for c in want.split('/') if c]
    g = [c for c in got.replace('\\', '/').split('/') if c]
    return len(w) == len(g) and all(component_match(a, b) for a, b in zip(w, g))


def names_found(rows, listed):
    """(rows whose name is listed, rows whose folder path and name are listed)."""
    by_base = collections.defaultdict(list)
    for p in listed:
        base = p.replace('\\', '/').rstrip('/').rsplit('/', 1)[-1]
        by_base[base.casefold()[1:]].append(p)
    named, foldered = set(), set()
    for i, r in enumerate(rows):
        if not r.deleted:
            continue
        base = r.path.rsplit('/', 1)[1]
        for p in by_base.get(base.casefold()[1:], []):
            if component_match(base, p.replace('\\', '/').rstrip('/').rsplit('/', 1)[-1]):
                named.add(i)
                if path_match(r.path, p):
                    foldered.add(i)
    return named, foldered


def read_listing(tool, path):
    listed = []
    if not os.path.exists(path):
        return listed
    text = open(path, encoding='utf-8', errors='replace').read()
    for line in text.splitlines():
        if tool == 'ours-list':
            if line.startswith('{'):
                o = json.loads(line)
                # A whole disk's files are below their partition, as restored.
                part = '/p%d' % o['partition'] if o.get('partition') is not None else ''
                listed.append(part + (o.get('source_path') or o.get('path') or '').rstrip('/') + '/' + o['name'])
        elif tool == 'fls':
            m = re.match(r'^(\S+)\s+(?:\*\s+)?\S+:\t(.*)$', line)
            if m and not m.group(1).startswith('d/'):
                listed.append('/' + m.group(2))
        elif tool == 'ntfsundelete-scan':
            m = re.match(r'^\d+\s+\S+\s+\d+%\s+\S+\s+\S+\s+\d+\s+(.*)$', line)
            if m and m.group(1) != '<none>':
                listed.append(m.group(1))
    return listed


def output_files(tool, out):
    files = []
    for dirpath, _, names in os.walk(out):
        for n in names:
            if n not in REPORTS.get(tool, ()):
                files.append(os.path.join(dirpath, n))
    return sorted(files)


def relative_name(out, path):
    """A restored file's path below the restore folder: our program restores
    into a dated folder below the one it is given."""
    rel = os.path.relpath(path, out).split(os.sep)
    if len(rel) > 1 and rel[0].startswith('Vormand - '):
        rel = rel[1:]
    return '/' + '/'.join(rel)


class Originals:
    """The originals' bytes where the volume generator kept them, indexed by
    their first bytes, to find outputs that are a proper prefix of one."""
    HEAD = 32

    def __init__(self, rows, folder):
        self.rows, self.folder, self.by_head = rows, folder, collections.defaultdict(list)
        unknown = set()
        for i, r in enumerate(rows):
            path = os.path.join(folder, r.md5)
            if os.path.exists(path):
                with open(path, 'rb') as f:
                    self.by_head[f.read(self.HEAD)[:self.HEAD]].append(i)
            elif r.size > 0:
                unknown.add(r.size)
        # Originals shorter than the head are compared by size alone.
        unknown |= {r.size for r in rows if 0 < r.size < self.HEAD}
        self.unknown_sizes = sorted(unknown)

    def candidate_sizes(self, head, size):
        """Sizes of the originals that may be a proper prefix of an output
        starting with `head`: those that start alike, and those not kept."""
        sizes = {self.rows[i].size for i in self.by_head.get(head, ()) if 0 < self.rows[i].size < size}
        if len(head) < self.HEAD:
            sizes |= {self.rows[i].size for k, rows in self.by_head.items() if k.startswith(head) for i in rows
                      if 0 < self.rows[i].size < size}
        return sorted(sizes | {s for s in self.unknown_sizes if s < size})

    def prefix_of(self, head, size, md5):
        """Indexes of the rows whose first `size` bytes have this MD5."""
        hits = []
        keys = [head] if size >= self.HEAD else [k for k in self.by_head if k[:size] == head[:size]]
        for key in keys:
            for i in self.by_head.get(key, ()):
                r = self.rows[i]
                if r.size > size:
                    with open(os.path.join(self.folder, r.md5), 'rb') as f:
                        if hashlib.md5(f.read(size)).hexdigest() == md5:
                            hits.append(i)
        return hits


def classify(files, rows, originals=None):
    """Per output: 'identical' (equals some original), 'slack' (some original
    is a proper prefix of it), 'short' (it is a proper prefix of some
    original: it ends early) or 'junk'. Returns the classes and the indexes
    of the deleted rows recovered identical, with slack and short."""
    by_md5 = collections.defaultdict(list)
    for i, r in enumerate(rows):
        by_md5[r.md5].append(i)
    all_sizes = sorted({r.size for r in rows if r.size > 0})
    classes = collections.Counter()
    identical, slack, short = set(), set(), set()
    junk = []
    for f in files:
        size = os.path.getsize(f)
        with open(f, 'rb') as fh:
            head = fh.read(Originals.HEAD)
        if originals:
            checkpoints = originals.candidate_sizes(head, size)
        else:
            checkpoints = [s for s in all_sizes if s < size]
        h = hashlib.md5()
        prefix_hits = []
        pos = 0
        with open(f, 'rb') as fh:
            for s in checkpoints + [size]:
                while pos < s:
                    chunk = fh.read(min(1 << 20, s - pos))
                    if not chunk:
                        break
                    h.update(chunk)
                    pos += len(chunk)
                if s < size:
                    for i in by_md5.get(h.hexdigest(), ()):
                        if rows[i].size == s:
                            prefix_hits.append(i)
        full = [i for i in by_md5.get(h.hexdigest(), ()) if rows[i].size == size]
        if full and size > 0:
            classes['identical'] += 1
            identical.update(i for i in full if rows[i].deleted)
        elif prefix_hits:
            classes['slack'] += 1
            slack.update(i for i in prefix_hits if rows[i].deleted)
        else:
            ends_early = originals.prefix_of(head, size, h.hexdigest()) if originals and size > 0 else []
            if ends_early:
                classes['short'] += 1
                short.update(i for i in ends_early if rows[i].deleted)
            else:
                classes['junk'] += 1
                junk.append(f)
    classes['junk_files'] = junk
    return classes, identical, slack - identical, short - identical - slack


def read_kv(path):
    out = {}
    if os.path.exists(path):
        for line in open(path, encoding='utf-8').read().splitlines():
            if '\t' in line:
                k, v = line.split('\t', 1)
                out[k] = v
    return out


def fmt_s(x):
    if x is None:
        return '-'
    return '%.3f' % x if x < 1 else '%.2f' % x if x < 10 else '%.1f' % x


def fmt_ratio(x):
    return '-' if x is None else '%.2f' % x if x < 10 else '%.0f' % x


def score(runs, results, volume_dirs):
    meta = read_kv(os.path.join(runs, 'meta.tsv'))
    volumes = []
    for d in volume_dirs:
        table = os.path.join(d, 'volumes.tsv')
        if not os.path.exists(table):
            continue
        for v in csv.DictReader(open(table, encoding='utf-8'), delimiter='\t'):
            if os.path.isdir(os.path.join(runs, v['name'])):
                v['dir'] = d
                volumes.append(v)
    order = {n: i for i, n in enumerate(meta.get('order', '').split())}
    volumes.sort(key=lambda v: order.get(v['name'], 99))

    records = []       # one per tool and volume
    vol_info = []
    per_format = collections.defaultdict(lambda: collections.Counter())
    format_totals = collections.Counter()
    for v in volumes:
        name = v['name']
        rows = load_manifest(os.path.join(v['dir'], name + '.manifest.tsv'))
        ref = read_kv(os.path.join(runs, name, 'cat.tsv'))
        warm = float(ref['warm']) if ref.get('warm') else None
        cold = float(ref['cold']) if ref.get('cold', '-') not in ('-', '') else None
        deleted = [r for r in rows if r.deleted]
        vol_info.append(dict(name=name, fs=v['fs'], bytes=int(v['bytes']), files=len(rows), deleted=len(deleted),
                             restorable=sum(r.restorable for r in rows), carvable=sum(r.carvable for r in rows),
                             warm=warm, cold=cold, cold_note=ref.get('cold_note', ''), note=v['note']))
        carved = {}
        originals = Originals(rows, os.path.join(v['dir'], 'originals'))
        for tool, _, role in TOOLS:
            tdir = os.path.join(runs, name, tool)
            res = read_kv(os.path.join(tdir, 'result.tsv'))
            if not res:
                continue
            rec = dict(volume=name, tool=tool, role=role, status=res.get('status', 'ok'), note=res.get('note', ''),
                       wall=float(res['wall']) if res.get('wall') else None,
                       cpu=float(res['cpu']) if res.get('cpu') else None,
                       rss=int(res['rss_kb']) / 1024 if res.get('rss_kb') else None,
                       repeats=res.get('repeats', '1'), deleted=len(deleted))
            rec['ratio'] = rec['wall'] / warm if rec['wall'] is not None and warm else None
            rec.update(written=None, identical=None, slack=None, short=None, junk=None, named=None, foldered=None)
            if rec['status'] in ('ok', 'timeout'):
                if role == 'list':
                    named, foldered = names_found(rows, read_listing(tool, os.path.join(tdir, 'listing.txt')))
                    rec.update(named=len(named), foldered=None if tool == 'ntfsundelete-scan' else len(foldered))
                    rec['named_set'], rec['foldered_set'] = named, foldered
                else:
                    out = os.path.join(tdir, 'out')
                    files = output_files(tool, out)
                    classes, identical, slack, short = classify(files, rows, originals)
                    rec.update(written=len(files), identical=len(identical), slack=len(slack), short=len(short),
                               junk=classes['junk'])
                    thumbs = sum(os.path.basename(f).startswith('t') for f in classes['junk_files'])
                    if tool == 'photorec' and thumbs:
                        rec['note'] = ('%d of the junk files are the EXIF thumbnails PhotoRec saves beside the '
                                       'photos (t*.jpg)' % thumbs) + ('; ' + rec['note'] if rec['note'] else '')
                    rec['identical_set'], rec['slack_set'] = identical, slack
                    if role == 'restore':
                        named, foldered = names_found(rows, [relative_name(out, f) for f in files])
                        rec.update(named=len(named), foldered=None if tool == 'ntfsundelete' else len(foldered))
                        rec['foldered_set'] = foldered
                    if role == 'carve' and rec['status'] == 'ok':
                        carved[tool] = (identical | slack, short)
            records.append(rec)
        if len(carved) == 4:   # every carver ran to its end here
            for tool, (found, short) in carved.items():
                for i in found:
                    per_format[rows[i].kind][tool] += 1
                for i in short:
                    per_format[rows[i].kind][tool + ' short'] += 1
            for r in deleted:
                format_totals[r.kind] += 1
        for rec in records:
            if rec['volume'] == name:
                rec['rows'] = rows

    by = {(r['volume'], r['tool']): r for r in records}
    targets = []

    def target(what, volume, measured, ok, why=''):
        targets.append(dict(what=what, volume=volume, measured=measured,
                            status='-' if ok is None else 'met' if ok else 'MISSED', why=why))

    for vi in vol_info:
        name = vi['name']
        ours_list, fls = by.get((name, 'ours-list')), by.get((name, 'fls'))
        if ours_list and fls and ours_list['status'] == 'ok' and fls['status'] == 'ok':
            rows = ours_list['rows']
            files = {i for i, r in enumerate(rows) if r.layout != 'stream'}
            # What fls shows of a file (its name, or its name and folder), ours must show too.
            want = (fls['named_set'] | fls['foldered_set']) & files
            missing = {i for i in want if i not in ours_list['named_set'] or
                       (i in fls['foldered_set'] and i not in ours_list['foldered_set'])}
            target('fast scan lists the name and folder of every deleted file fls lists', name,
                   '%d of %d' % (len(want) - len(missing), len(want)), not missing,
                   'not listed: ' + ', '.join(sorted(rows[i].path for i in missing))[:300] if missing else '')
            peers = [by.get((name, t)) for t in ('fls', 'ntfsundelete-scan')]
            peers = [p for p in peers if p and p['status'] == 'ok' and p['wall']]
            best = min(peers, key=lambda p: p['wall'])
            ratio = ours_list['wall'] / best['wall']
            target('fast scan wall time <= 0.5 x fastest peer', name,
                   '%.2f x %s (%s s vs %s s)' % (ratio, best['tool'], fmt_s(ours_list['wall']), fmt_s(best['wall'])),
                   ratio <= 0.5, startup_note(ours_list, best) if ratio > 0.5 else '')
        ours_restore = by.get((name, 'ours-restore'))
        if ours_restore and ours_restore['status'] == 'ok':
            rows = ours_restore['rows']
            want = {i for i, r in enumerate(rows) if r.restorable}
            missing = want - ours_restore['identical_set']
            target('restore byte-identical: every contiguous deleted file whose clusters were not reused', name,
                   '%d of %d' % (len(want) - len(missing), len(want)), not missing,
                   'differ: ' + ', '.join(sorted(rows[i].path for i in missing))[:300] if missing else '')
        ours_full, pr = by.get((name, 'ours-full')), by.get((name, 'photorec'))
        if ours_full and pr and ours_full['status'] == 'ok' and pr['wall']:
            ratio = ours_full['wall'] / pr['wall']
            if pr['status'] == 'timeout':
                target('full scan wall time <= 0.5 x PhotoRec', name,
                       '< %.2f (PhotoRec stopped after %s s)' % (ratio, fmt_s(pr['wall'])), ratio <= 0.5)
            else:
                target('full scan wall time <= 0.5 x PhotoRec', name, '%.2f (%s s vs %s s)' % (
                    ratio, fmt_s(ours_full['wall']), fmt_s(pr['wall'])), ratio <= 0.5,
                    startup_note(ours_full, pr) if ratio > 0.5 else '')
        if ours_full and ours_full['status'] == 'ok':
            peers = [by.get((name, t)) for t in ('foremost', 'scalpel')]
            peers = [p for p in peers if p and p['status'] == 'ok']
            if peers:
                # None at all is the best anyone can do.
                worse = [p for p in peers if ours_full['junk'] >= p['junk'] and ours_full['junk'] > 0]
                target('full scan: fewer junk files than foremost and scalpel', name,
                       'ours %d; %s' % (ours_full['junk'], ', '.join('%s %d' % (p['tool'], p['junk']) for p in peers)),
                       not worse)

    fmt_rows = []
    for kind in sorted(format_totals, key=lambda k: (k not in OUR_FORMATS, k)):
        if kind not in OUR_FORMATS:
            continue
        c = per_format[kind]
        fmt_rows.append((kind, format_totals[kind], *[(c[t], c[t + ' short']) for t in
                                                      ('ours-full', 'photorec', 'foremost', 'scalpel')]))
    behind = [row[0] for row in fmt_rows if row[3][0] > row[2][0]]
    target('full scan: per format at least as many deleted files intact as PhotoRec', 'all carving volumes',
           '%d formats, behind in %d' % (len(fmt_rows), len(behind)), not behind,
           ('behind in: ' + ', '.join(behind)) if behind else '')

    fulls = [r for r in records if r['tool'] == 'ours-full' and r['status'] == 'ok' and r['rss']]
    if len(fulls) >= 2:
        size_of = {vi['name']: vi['bytes'] for vi in vol_info}
        small = min(fulls, key=lambda r: r['rss'])
        big = max(fulls, key=lambda r: size_of[r['volume']])
        growth = big['rss'] - small['rss']
        fat = fat_bytes(os.path.join(next(v['dir'] for v in volumes if v['name'] == big['volume']),
                                     big['volume'] + '.img'))
        why = ''
        if growth > 4:
            why = ('one copy of the FAT of %s is %.1f MiB' % (big['volume'], fat / 1048576)) if fat else ''
        # Constant: within 4 MiB of the least any full scan took, on volumes
        # from a few MiB to 64 GiB.
        target('full scan peak memory constant in the volume size', '%s vs %s' % (big['volume'], small['volume']),
               '%.1f MiB on %s, %.1f MiB on %s (least of all full scans): %.1f MiB more' % (
                   big['rss'], human(size_of[big['volume']]), small['rss'], human(size_of[small['volume']]),
                   growth), growth <= 4, why)

    os.makedirs(results, exist_ok=True)
    write_tsv(os.path.join(results, 'compare.tsv'), records, vol_info)
    md = render_md(meta, vol_info, records, fmt_rows, targets)
    open(os.path.join(results, 'compare.md'), 'w', encoding='utf-8').write(md)
    sys.stdout.write(md)
    failed_ours = [r for r in records if r['tool'].startswith('ours') and r['status'] not in ('ok',)]
    if failed_ours:
        print('\nruns of ours that failed: ' + ', '.join('%s/%s (%s)' % (r['volume'], r['tool'], r['status'])
                                                         for r in failed_ours), file=sys.stderr)
        return 2
    missed = [t for t in targets if t['status'] == 'MISSED']
    if missed and os.environ.get('STRICT') == '1':
        return 1
    return 0


def fat_bytes(image):
    """Size of one FAT of a FAT volume, 0 for anything else."""
    try:
        with open(image, 'rb') as f:
            boot = f.read(512)
    except OSError:
        return 0
    if len(boot) < 512 or boot[510:512] != b'\x55\xaa' or boot[3:11] == b'NTFS    ':
        return 0
    bps = int.from_bytes(boot[11:13], 'little')
    size = int.from_bytes(boot[22:24], 'little') or int.from_bytes(boot[36:40], 'little')
    return bps * size


def startup_note(ours, peer):
    if max(ours['wall'], peer['wall']) < 0.1:
        return 'both under 0.1 s: process start-up, not the volume, decides'
    return ''


def human(n):
    for unit, size in (('GiB', 1 << 30), ('MiB', 1 << 20), ('KiB', 1 << 10)):
        if n >= size:
            v = n / size
            return ('%.0f %s' if v >= 10 or v == int(v) else '%.1f %s') % (v, unit)
    return '%d B' % n


def write_tsv(path, records, vol_info):
    cols = ['volume', 'tool', 'status', 'wall_s', 'cpu_s', 'peak_mib', 'ratio_to_cat', 'files_written',
            'deleted_files', 'deleted_identical', 'deleted_with_slack', 'deleted_short', 'deleted_named',
            'deleted_with_folders',
            'junk', 'repeats', 'note']
    with open(path, 'w', encoding='utf-8') as f:
        f.write('\t'.join(cols) + '\n')
        for r in records:
            vals = [r['volume'], r['tool'], r['status'], '' if r['wall'] is None else '%.4f' % r['wall'],
                    '' if r['cpu'] is None else '%.3f' % r['cpu'], '' if r['rss'] is None else '%.1f' % r['rss'],
                    '' if r['ratio'] is None else '%.3f' % r['ratio']]
            vals += ['' if r[k] is None else str(r[k]) for k in ('written', 'deleted', 'identical', 'slack', 'short',
                                                                  'named', 'foldered', 'junk')]
            vals += [str(r['repeats']), r['note']]
            f.write('\t'.join(vals) + '\n')
        f.write('\n# volumes\nvolume\tfs\tbytes\tfiles\tdeleted\trestorable\tcarvable\tcat_warm_s\tcat_cold_s\n')
        for v in vol_info:
            f.write('%s\t%s\t%d\t%d\t%d\t%d\t%d\t%s\t%s\n' % (v['name'], v['fs'], v['bytes'], v['files'], v['deleted'],
                                                            v['restorable'], v['carvable'],
                                                            '' if v['warm'] is None else '%.4f' % v['warm'],
                                                            '' if v['cold'] is None else '%.4f' % v['cold']))


def render_md(meta, vol_info, records, fmt_rows, targets):
    o = []
    o.append('Run of %s on %s: %s, %s cores, %s GiB RAM, %s. Whole run %s (build %s, volumes %s).' % (
        meta.get('date', '?'), meta.get('host', 'this machine'), meta.get('cpu', '?'), meta.get('cores', '?'),
        meta.get('ram_gib', '?'), meta.get('kernel', '?'), meta.get('total', '?'), meta.get('build', '?'),
        meta.get('volumes', '?')))
    o.append('Ours: %s (%s build). Peers: %s.' % (meta.get('ours', '?'), meta.get('build_type', '?'),
                                                   meta.get('peers', '?')))
    o.append('Absolute times are of this machine and this run only; compare the ratios. Times are medians of up '
             'to %s runs of a whole process (fewer for slow ones, see the TSV); every image is in the page cache '
             '(warm) unless said otherwise.' % meta.get('runs', '?'))
    o.append('')
    o.append('**Volumes** (restorable: deleted, contiguous or resident, clusters not reused, record still there; '
             'carvable: the same without the record)')
    o.append('')
    o.append('| volume | file system | size | files | deleted | restorable | carvable | cat warm | cat cold | made by |')
    o.append('|---|---|---:|---:|---:|---:|---:|---:|---:|---|')
    for v in vol_info:
        cold = fmt_s(v['cold']) + ' s' if v['cold'] is not None else (v['cold_note'] or 'n/a')
        o.append('| %s | %s | %s | %d | %d | %d | %d | %s s | %s | %s |' % (
            v['name'], v['fs'], human(v['bytes']), v['files'], v['deleted'], v['restorable'], v['carvable'],
            fmt_s(v['warm']), cold, v['note']))
    o.append('')
    o.append('**Results** per volume and tool. x cat: wall time over the warm cat of the image. Deleted files '
             'recovered: byte-identical (of all deleted), intact with slack (the original is a proper prefix of the '
             'output), short (the output is a proper prefix of the original: it ends early). Names: deleted files '
             'whose name, and whose folder path and name, came back. Junk: outputs that match no original, live '
             'or deleted, in none of these ways.')
    o.append('')
    o.append('| volume | tool | wall s | x cat | CPU s | peak MiB | files written | identical | + slack | short | '
             'names | with folders | junk |')
    o.append('|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|')
    for r in records:
        def n(k):
            return '-' if r[k] is None else str(r[k])
        wall = fmt_s(r['wall'])
        if r['status'] == 'timeout':
            wall = '> ' + wall + ' (stopped)'
        elif r['status'] == 'skipped':
            wall = 'not run'
        elif r['status'] != 'ok':
            wall = r['status']
        o.append('| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |' % (
            r['volume'], LABEL[r['tool']], wall, fmt_ratio(r['ratio']) if r['status'] == 'ok' else '-',
            fmt_s(r['cpu']) if r['status'] in ('ok', 'timeout') else '-',
            '%.1f' % r['rss'] if r['rss'] and r['status'] in ('ok', 'timeout') else '-', n('written'),
            '-' if r['identical'] is None else '%d / %d' % (r['identical'], r['deleted']), n('slack'), n('short'),
            n('named'), n('foldered'), n('junk')))
    notes = [r for r in records if r['note']]
    if notes:
        o.append('')
        for r in notes:
            o.append('- %s, %s: %s' % (r['volume'], LABEL[r['tool']], r['note']))
    o.append('')
    o.append('**Full scans per format**: deleted files recovered intact (byte-identical or with slack), and '
             '(+N short) those that came out as a proper prefix of the original only; summed over the volumes '
             'every carver ran to its end on; formats of our catalogue only.')
    o.append('')
    o.append('| format | deleted files | ours | PhotoRec | foremost | scalpel |')
    o.append('|---|---:|---:|---:|---:|---:|')
    for k, total, *tools in fmt_rows:
        o.append('| %s | %d | %s |' % (k, total, ' | '.join(
            '%d%s' % (n, ' (+%d short)' % short if short else '') for n, short in tools)))
    o.append('')
    o.append('**Targets**')
    o.append('')
    o.append('| target | volume | measured | status |')
    o.append('|---|---|---|---|')
    for t in targets:
        o.append('| %s | %s | %s | %s%s |' % (t['what'], t['volume'], t['measured'], t['status'],
                                             (': ' + t['why']) if t['why'] else ''))
    return '\n'.join(o) + '\n'


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == 'corpus':
        corpus(sys.argv[2], sys.argv[3])
        return 0
    if len(sys.argv) >= 5 and sys.argv[1] == 'shapes':
        shapes(sys.argv[2], sys.argv[3], sys.argv[4])
        return 0
    if len(sys.argv) >= 5 and sys.argv[1] == 'score':
        return score(sys.argv[2], sys.argv[3], sys.argv[4:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main())
