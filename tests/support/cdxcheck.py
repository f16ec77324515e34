#!/usr/bin/python3
"""Checks a FoxPro compact compound index (.CDX) against the published layout, independently of
the program's own reader: node alignment, sibling links on every level, key counts and the space
they take, keys in order along the leaves, interior keys equal to their child's last key, and the
free list. Prints one line per tag: name, key expression, FOR expression, direction, key count.
Exit status 1 with the fault on stderr when something is wrong."""
import struct
import sys

NODE = 512
NONE = 0xFFFFFFFF


class Bad(Exception):
    pass


def u16(b, o):
    return struct.unpack_from('<H', b, o)[0]


def u32(b, o):
    return struct.unpack_from('<I', b, o)[0]


def header(f, at):
    if at % NODE or at + 1024 > len(f):
        raise Bad('header at %d is not inside the file on a 512-byte boundary' % at)
    h = f[at:at + 1024]
    root, free, keylen, opts, sig = u32(h, 0), u32(h, 4), u16(h, 12), h[14], h[15]
    if not opts & 0x20:
        raise Bad('header at %d is not compact (options %#x)' % (at, opts))
    desc = u16(h, 502)
    forpos, forlen, keypos, keylen_expr = u16(h, 504), u16(h, 506), u16(h, 508), u16(h, 510)
    pool = h[512:]
    key = pool[keypos:keypos + keylen_expr].split(b'\0')[0].decode('cp1252')
    cond = pool[forpos:forpos + forlen].split(b'\0')[0].decode('cp1252')
    if bool(opts & 0x08) != bool(cond):
        raise Bad('header at %d: FOR option %d but FOR expression %r' % (at, opts & 8, cond))
    if desc not in (0, 1):
        raise Bad('header at %d: direction %d' % (at, desc))
    return dict(root=root, free=free, keylen=keylen, opts=opts, desc=desc, key=key, cond=cond)


def leaf_keys(n, keylen):
    count = u16(n, 2)
    free = u16(n, 12)
    recmask = u32(n, 14)
    dupmask, trailmask, recbits, dupbits, trailbits, size = n[18], n[19], n[20], n[21], n[22], n[23]
    if recmask != (1 << recbits) - 1 or dupmask != (1 << dupbits) - 1 or \
            trailmask != (1 << trailbits) - 1:
        raise Bad('leaf masks do not match their bit counts')
    if recbits + dupbits + trailbits > size * 8:
        raise Bad('leaf item of %d bytes cannot hold %d bits' % (size, recbits + dupbits + trailbits))
    if (1 << dupbits) <= keylen - 1 and keylen > 1 and dupbits < keylen.bit_length():
        raise Bad('duplicate count bits too few for the key length')
    end = NODE
    used = 0
    prev = b''
    out = []
    for i in range(count):
        item = int.from_bytes(n[24 + i * size:24 + (i + 1) * size], 'little')
        rec = item & recmask
        dup = (item >> recbits) & dupmask
        trail = (item >> (recbits + dupbits)) & trailmask
        if dup + trail > keylen or (i == 0 and dup):
            raise Bad('leaf item %d: duplicate %d and trailing %d' % (i, dup, trail))
        stored = keylen - dup - trail
        end -= stored
        used += size + stored
        key = prev[:dup] + n[end:end + stored] + b' ' * trail
        if rec == 0:
            raise Bad('leaf item %d has record number 0' % i)
        out.append((key, rec))
        prev = key
    if 24 + count * size > end:
        raise Bad('leaf items overrun the keys')
    if free != NODE - 24 - used:
        raise Bad('leaf free space %d, counted %d' % (free, NODE - 24 - used))
    return out


def tree(f, h, name):
    """Walks the tree level by level; returns the keys of its leaves in order."""
    keylen = h['keylen']
    level = [h['root']]
    seen = set()
    last_of = {}   # node offset -> its last (key, record number)
    entries = []   # every interior entry: (child, key, record number)
    for depth in range(1, 21):
        nodes = []
        for at in level:
            if at in seen or at % NODE or at + NODE > len(f):
                raise Bad('%s: node at %d misplaced or used twice' % (name, at))
            seen.add(at)
            nodes.append((at, f[at:at + NODE]))
        kinds = set(u16(n, 0) & 2 for _, n in nodes)
        if len(kinds) != 1:
            raise Bad('%s: leaves and interior nodes on one level' % name)
        for i, (at, n) in enumerate(nodes):
            root_mark = u16(n, 0) & 1
            if root_mark != (1 if depth == 1 else 0):
                raise Bad('%s: node %d has root mark %d at depth %d' % (name, at, root_mark, depth))
            left, right = u32(n, 4), u32(n, 8)
            want_left = nodes[i - 1][0] if i else NONE
            want_right = nodes[i + 1][0] if i + 1 < len(nodes) else NONE
            if (left, right) != (want_left, want_right):
                raise Bad('%s: node %d links (%x, %x), expected (%x, %x)' %
                          (name, at, left, right, want_left, want_right))
        if kinds == {2}:
            keys = []
            for at, n in nodes:
                ks = leaf_keys(n, keylen)
                if not ks and len(nodes) > 1:
                    raise Bad('%s: an empty leaf beside others' % name)
                if ks:
                    last_of[at] = ks[-1]
                keys.extend(ks)
            for i in range(1, len(keys)):
                if keys[i - 1][0] > keys[i][0]:
                    raise Bad('%s: keys out of order at %d: %r > %r' %
                              (name, i, keys[i - 1][0], keys[i][0]))
            for child, key, rec in entries:
                if last_of.get(child) != (key, rec):
                    raise Bad('%s: interior entry %r/%d is not the last key of node %d (%r)' %
                              (name, key, rec, child, last_of.get(child)))
            return keys
        level = []
        for at, n in nodes:
            count = u16(n, 2)
            if count == 0 or 12 + count * (keylen + 8) > NODE:
                raise Bad('%s: interior node %d holds %d keys' % (name, at, count))
            for i in range(count):
                o = 12 + i * (keylen + 8)
                key = n[o:o + keylen]
                rec, child = struct.unpack_from('>II', n, o + keylen)
                entries.append((child, key, rec))
                level.append(child)
                last_of[at] = (key, rec)
    raise Bad('%s: tree deeper than 20' % name)


def free_list(f, h, name):
    at = h['free']
    hops = 0
    while at not in (NONE, 0):
        if at % NODE or at + NODE > len(f) or hops > len(f) // NODE:
            raise Bad('%s: free list broken at %d' % (name, at))
        at = u32(f, at + 8)
        hops += 1


def main():
    f = open(sys.argv[1], 'rb').read()
    if len(f) % NODE:
        raise Bad('file size %d is not a multiple of 512' % len(f))
    top = header(f, 0)
    if not top['opts'] & 0x40 or top['keylen'] != 10:
        raise Bad('the file does not begin with a compound tag directory')
    free_list(f, top, 'directory')
    names = tree(f, top, 'directory')
    for key, at in sorted(names, key=lambda t: t[1]):
        name = key.rstrip(b' \0').decode('ascii')
        h = header(f, at)
        free_list(f, h, name)
        keys = tree(f, h, name)
        print('\t'.join([name, h['key'], h['cond'], 'desc' if h['desc'] else 'asc', str(len(keys))]))


if __name__ == '__main__':
    try:
        main()
    except Bad as e:
        print('cdxcheck: ' + str(e), file=sys.stderr)
        sys.exit(1)
