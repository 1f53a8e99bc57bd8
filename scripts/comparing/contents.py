"""Files as lines of text that are the same when two runs have done the same."""
import hashlib
import io
import plistlib
import pprint
import re
import struct
import zipfile
import zlib

from comparing import der, macho
from comparing.trees import Tree

PACKAGE_SIZE = re.compile(r'(<PackageSize[^>]*>)(\d+)(<)')
# Made anew in each run from the host's address, the time and an identifier.
KEYS = re.compile(r"(<PublicKey[^>]*>|<key>publicKey</key>\s*<string>)[0-9a-f]{64}<")
# Made from the app's files, which hold the package's identifier.
CHECKSUMS = re.compile(r"(<BundleChecksum>|<key>CheckSum</key>\s*<string>)[0-9a-f]{64}<")
ENCRYPTED = re.compile(r"(-----BEGIN ENCRYPTED PRIVATE KEY-----).*?(-----END)", re.DOTALL)
PASSWORD_RECORD = re.compile(r"(pbkdf2-sha256 \d+) [0-9a-f]{32} [0-9a-f]{64}")


def is_text(data):
    if b"\0" in data:
        return False
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def describe(path, data, tree):
    """The lines for one file of a tree."""
    kinds = [
        (data[:4] in (b"PK\3\4", b"PK\5\6"), archive_lines),
        (macho.is_macho(data), macho.lines),
        (data.startswith(b"bplist"), binary_plist_lines),
        (macho.is_blob(data), macho.lone_blob_lines),
        (data[:1] == b"\x30", message_lines),
        (path.endswith("log.txt") or is_text(data), text_lines),
    ]
    if path.endswith((".p12", ".pfx")):
        return [f"encrypted, {len(data)} bytes"]
    for fits, lines in kinds:
        if fits:
            try:
                return list(lines(data, tree))
            except (zipfile.BadZipFile, der.DerError, IndexError, struct.error, ValueError,
                    OSError, NotImplementedError):
                continue
    return [f"{len(data)} bytes", *macho.part_lines(data)]


def message_lines(data, tree):
    """A signed message; its bytes count too when it was not made just now."""
    lines = list(der.signed_message_lines(data, tree))
    if not any("NOW" in line for line in lines):
        lines.append(hashlib.sha256(data).hexdigest())
    return lines


def text_lines(data, tree):
    text = data.decode("utf-8", "backslashreplace")
    if text.startswith("<?xml"):
        text = package_size_checked(tree.with_named_digests(text), tree)
        text = KEYS.sub(r"\1KEY<", text)
        if "UUID" in tree.masks.text(text):
            text = CHECKSUMS.sub(r"\1KEY<", text)
        # Manifests stand in one line.
        text = text.replace("><", ">\n<")
    text = PASSWORD_RECORD.sub(r"\1 SALT DIGEST", ENCRYPTED.sub(r"\1 ... \2", text))
    ending = [] if text.endswith("\n") or not text else ["(no end of line)"]
    return tree.masks.text(text).splitlines() + ending


def package_size_checked(text, tree):
    """A manifest's package size as such when an app's archive beside it is of this size.

    One that the inputs stated stays: a new archive may come to the same size.
    """
    sizes = {len(content) for path, content in tree.files.items() if path.lower().endswith(".ipa")}
    sizes -= tree.masks.stated_sizes
    return PACKAGE_SIZE.sub(
        lambda match: match[1] + ("SIZE" if int(match[2]) in sizes else match[2]) + match[3], text)


def stated_size(package):
    """The package size in the manifest of an archive; none when there is none."""
    with zipfile.ZipFile(package) as archive:
        if "manifest.xml" not in archive.namelist():
            return None
        match = PACKAGE_SIZE.search(archive.read("manifest.xml").decode())
        return int(match[2]) if match else None


def binary_plist_lines(data, tree):
    """The values, and the bytes too when no value was masked."""
    plain = pprint.pformat(plistlib.loads(data), width=96)
    shown = tree.masks.text(plain)
    exact = [hashlib.sha256(data).hexdigest()] if shown == plain else []
    return ["binary property list", *exact, *shown.splitlines()]


def extra_fields(extra, masks):
    """The extra fields of an archive's entry, times read."""
    found, at = [], 0
    while at + 4 <= len(extra):
        kind, size = struct.unpack_from("<HH", extra, at)
        value = extra[at + 4:at + 4 + size]
        if kind == 0x5455 and size in (5, 9, 13):
            times = struct.unpack(f"<{size // 4}i", value[1:])
            shown = f"{value[0]:#x} " + " ".join(map(masks.time, times))
        else:
            shown = value.hex()
        found.append(f"{kind:#x}: {shown}")
        at += 4 + size
    return "; ".join(found) + extra[at:].hex()


def local_header(data, entry, masks):
    """The fields of an entry's own header that are not a size, a digest or a time."""
    fields = struct.unpack_from("<IHHHHHIIIHH", data, entry.header_offset)
    start = entry.header_offset + 30 + fields[9]
    extra = extra_fields(data[start:start + fields[10]], masks)
    return f"local: version {fields[1]} flags {fields[2]:#x} method {fields[3]} [{extra}]"


def entry_date(entry, masks):
    day = "{:04}-{:02}-{:02} {:02}:{:02}:{:02}".format(*entry.date_time)
    return masks.text(day)


def archive_lines(data, tree):
    """All entries of an archive in their order, with what they hold."""
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        entries = archive.infolist()
        files = {entry.filename: unpacked(archive, entry)
                 for entry in entries if not entry.is_dir()}
        inner = Tree({name: data for name, data in files.items() if data is not None}, tree.masks)
        yield f"archive of {len(entries)} entries, comment {archive.comment!r}"
        for entry in entries:
            yield from entry_lines(data, entry, files.get(entry.filename), inner)


def unpacked(archive, entry):
    """The contents of an entry; none when they are damaged, encrypted or packed in another way."""
    try:
        return archive.read(entry)
    except (zipfile.BadZipFile, zlib.error, RuntimeError, EOFError):
        return None


def packed_bytes(data, entry):
    name, extra = struct.unpack_from("<HH", data, entry.header_offset + 26)
    start = entry.header_offset + 30 + name + extra
    return data[start:start + entry.compress_size]


def entry_lines(data, entry, content, tree):
    yield (f"{entry.filename}: mode {entry.external_attr >> 16:o} attributes "
           f"{entry.external_attr & 0xffff:#x}/{entry.internal_attr:#x} "
           f"system {entry.create_system} version {entry.create_version}/{entry.extract_version} "
           f"flags {entry.flag_bits:#x} method {entry.compress_type} "
           f"date {entry_date(entry, tree.masks)} [{extra_fields(entry.extra, tree.masks)}]")
    yield "  " + local_header(data, entry, tree.masks)
    if content is None:
        packed = packed_bytes(data, entry)
        yield f"  as packed: {len(packed)} bytes {hashlib.sha256(packed).hexdigest()}"
        return
    lines = describe(entry.filename, content, tree)
    # The packed size belongs to the very bytes, which differ where something was masked.
    if is_same_each_time(content, lines, tree):
        yield f"  {entry.compress_size} bytes packed, {len(content)} unpacked"
    yield from ("  " + line for line in lines)


def is_same_each_time(content, lines, tree):
    if is_text(content):
        return tree.masks.text(content.decode("utf-8")) == content.decode("utf-8") and not any(
            "<data>sha" in line or "KEY<" in line or "<data>code" in line for line in lines)
    return not any(word in line for line in lines
                   for word in ("NOW", "UUID", "signed attributes", "archive of", "slot -"))
