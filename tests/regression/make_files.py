#!/usr/bin/env python3
"""Writes the malformed files of this folder. The files are what the test reads; this script
only documents how each was made, so a file can be remade or a similar one written. Run it
from this folder. The two peer-written files (sox_*.wav, sox_*.aiff) come from sox and are not
remade here."""
import struct


def chunk_le(cid, body, size=None):
    out = cid + struct.pack('<I', len(body) if size is None else size) + body
    return out + (b'\0' if len(body) % 2 else b'')


def chunk_be(cid, body, size=None):
    out = cid + struct.pack('>I', len(body) if size is None else size) + body
    return out + (b'\0' if len(body) % 2 else b'')


def riff(chunks, size=None):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body) if size is None else size) + body


def form(chunks, kind=b'AIFF', size=None):
    body = kind + b''.join(chunks)
    return b'FORM' + struct.pack('>I', len(body) if size is None else size) + body


def fmt(tag=1, channels=1, rate=8000, bits=16, align=2, ext=None):
    body = struct.pack('<HHIIHH', tag, channels, rate, rate * align, align, bits)
    if ext is not None:
        body += ext
    return chunk_le(b'fmt ', body)


def ramp(n):
    return bytes(k & 0xFF for k in range(n))


def ima_fmt(channels=1, align=36, samples=None):
    # The extension holds the samples per block: one from the header, two per code byte.
    if samples is None:
        samples = (align - 4 * channels) * 2 // channels + 1
    return fmt(0x11, channels, 8000, 4, align, struct.pack('<HH', 2, samples & 0xFFFF))


def ima_block(channels=1, align=36, index=0):
    head = struct.pack('<hBB', 0, index, 0) * channels
    return head + bytes([0x17]) * (align - len(head))


def cue(points, count=None):
    body = struct.pack('<I', len(points) if count is None else count)
    for ident, frame in points:
        body += struct.pack('<II4sIII', ident, frame, b'data', 0, 0, frame)
    return chunk_le(b'cue ', body)


def smpl(loops, count=None):
    body = struct.pack('<9I', 0, 0, 0, 60, 0, 0, 0, len(loops) if count is None else count, 0)
    for ident, start, end in loops:
        body += struct.pack('<6I', ident, 0, start, end, 0, 0)
    return chunk_le(b'smpl', body)


def extended(rate):
    if rate == 0:
        return bytes(10)
    top = rate.bit_length() - 1
    return struct.pack('>HQ', 16383 + top, rate << (63 - top))


def comm(channels=1, frames=100, bits=16, rate=None, compression=None):
    body = struct.pack('>hIh', channels, frames, bits) + (extended(8000) if rate is None else rate)
    if compression is not None:
        body += compression + b'\x00'  # an empty name
    return chunk_be(b'COMM', body)


def ssnd(data, size=None):
    body = struct.pack('>II', 0, 0) + data
    return chunk_be(b'SSND', body, size)


def mark(markers, count=None):
    body = struct.pack('>H', len(markers) if count is None else count)
    for ident, pos, name in markers:
        body += struct.pack('>hIB', ident, pos, len(name)) + name
        if (len(name) + 1) % 2:
            body += b'\0'
    return chunk_be(b'MARK', body)


def ima4_packet(index=0, predictor=0):
    return struct.pack('>H', (predictor & 0xFF80) | index) + bytes([0x17]) * 32


def snd_common(channels_or_count, encoding, rate=8000 << 16):
    return struct.pack('>IIIIIBB', 0, channels_or_count, rate, 0, 0, encoding, 60)


def snd_extended(channels=1, frames=100, bits=16):
    return (snd_common(channels, 0xFF) + struct.pack('>I', frames) + bytes(10) +
            struct.pack('>IIIHHIII', 0, 0, 0, bits, 0, 0, 0, 0))


def snd_compressed(channels=1, frames=2, fourcc=b'ima4', compression=0xFFFF, bits=16):
    return (snd_common(channels, 0xFE) + struct.pack('>I', frames) + bytes(10) +
            struct.pack('>I4sIIIHHHH', 0, fourcc, 0, 0, 0, compression & 0xFFFF, 0, 0, bits))


def snd2(header, data, commands=((0x8051, 0, 14),), count=None, fmt_number=2):
    out = struct.pack('>HHH', fmt_number, 0, len(commands) if count is None else count)
    for code, p1, p2 in commands:
        out += struct.pack('>HHI', code, p1, p2)
    return out + header + data


def snd1(header, data, types=1, count=None):
    out = struct.pack('>HH', 1, types if count is None else count)
    out += struct.pack('>HI', 5, 0x80) * types
    out += struct.pack('>H', 1) + struct.pack('>HHI', 0x8051, 0, 20)
    return out + header + data


PCM = fmt()
DATA = chunk_le(b'data', ramp(200))
AIFF_COMM = comm()
AIFF_SSND = ssnd(ramp(200))

files = {
    # WAVE: sizes
    'wave_riff_size_wraps.wav': riff([PCM, DATA], size=0xFFFFFFFF),
    'wave_riff_size_short.wav': riff([PCM, DATA], size=4),
    'wave_data_size_past_end.wav': riff([PCM, chunk_le(b'data', ramp(200), 0xFFFFFFF0)]),
    'wave_data_size_wraps.wav': riff([PCM, chunk_le(b'data', ramp(200), 0xFFFFFFFF)]),
    'wave_fmt_size_wraps.wav': riff([chunk_le(b'fmt ', fmt()[8:], 0xFFFFFFFF), DATA]),
    'wave_fmt_size_short.wav': riff([chunk_le(b'fmt ', fmt()[8:20]), DATA]),
    'wave_chunk_before_data_wraps.wav': riff([PCM, chunk_le(b'junk', bytes(4), 0xFFFFFFFC), DATA]),
    # WAVE: zero fields
    'wave_zero_channels.wav': riff([fmt(channels=0), DATA]),
    'wave_zero_bits.wav': riff([fmt(bits=0), DATA]),
    'wave_pcm_zero_block_align.wav': riff([fmt(align=0), DATA]),
    'wave_ima_zero_block_align.wav': riff([ima_fmt(align=0, samples=65), chunk_le(b'data', ima_block())]),
    'wave_ima_zero_channels.wav': riff([ima_fmt(channels=0, align=36, samples=65), chunk_le(b'data', ima_block())]),
    # WAVE: IMA block sizes and step indices
    'wave_ima_mono.wav': riff([ima_fmt(), chunk_le(b'data', ima_block() * 2)]),
    'wave_ima_block_smaller_than_header.wav': riff([ima_fmt(align=3, samples=1), chunk_le(b'data', bytes(6))]),
    'wave_ima_stereo_block_smaller_than_headers.wav':
        riff([ima_fmt(channels=2, align=6, samples=1), chunk_le(b'data', bytes(12))]),
    'wave_ima_block_too_large.wav': riff([ima_fmt(align=0xFFFF, samples=0xFFFF), chunk_le(b'data', ima_block())]),
    'wave_ima_stereo_block_not_whole_groups.wav':
        riff([ima_fmt(channels=2, align=12, samples=5), chunk_le(b'data', ima_block(2, 12) * 2)]),
    'wave_ima_step_index_89.wav': riff([ima_fmt(), chunk_le(b'data', ima_block() + ima_block(index=89))]),
    'wave_ima_step_index_255.wav': riff([ima_fmt(), chunk_le(b'data', ima_block() + ima_block(index=255))]),
    'wave_ima_stereo_step_index_255.wav':
        riff([ima_fmt(2, 72), chunk_le(b'data', ima_block(2, 72, index=255))]),
    'wave_unknown_tag.wav': riff([fmt(tag=0x55, bits=0x10, align=1), DATA]),
    # WAVE: counts, labels and extensions
    'wave_cue_count_huge.wav': riff([PCM, DATA, cue([(1, 10)], count=0xFFFFFFFF)]),
    'wave_cue_count_negative_one.wav': riff([PCM, DATA, cue([(1, 10)], count=0x80000000)]),
    'wave_loop_count_huge.wav': riff([PCM, DATA, cue([(1, 10)]), smpl([(1, 10, 60)], count=0xFFFFFFFF)]),
    'wave_label_longer_than_buffer.wav':
        riff([PCM, DATA, cue([(1, 10)]),
              chunk_le(b'LIST', b'adtl' + chunk_le(b'labl', struct.pack('<I', 1) + b'L' * 300))]),
    'wave_label_size_past_end.wav':
        riff([PCM, DATA, cue([(1, 10)]),
              chunk_le(b'LIST', b'adtl' + chunk_le(b'labl', struct.pack('<I', 1) + b'abc', 0xFFFFFFF0))]),
    'wave_fmt_extension_longer_than_buffer.wav':
        riff([fmt(ext=struct.pack('<H', 300) + bytes(300)), DATA]),
    'wave_fmt_extension_past_chunk.wav': riff([fmt(ext=struct.pack('<H', 0xFFFF) + bytes(2)), DATA]),

    # AIFF: sizes
    'aiff_form_size_wraps.aiff': form([AIFF_COMM, AIFF_SSND], size=0xFFFFFFFF),
    'aiff_comm_size_wraps.aiff': form([chunk_be(b'COMM', comm()[8:], 0xFFFFFFFF), AIFF_SSND]),
    'aiff_comm_size_short.aiff': form([chunk_be(b'COMM', comm()[8:24]), AIFF_SSND]),
    'aiff_ssnd_size_past_end.aiff': form([AIFF_COMM, ssnd(ramp(200), 0xFFFFFFF0)]),
    'aiff_ssnd_shorter_than_8.aiff': form([AIFF_COMM, chunk_be(b'SSND', bytes(4))]),
    'aiff_ssnd_empty.aiff': form([AIFF_COMM, chunk_be(b'SSND', b'')]),
    'aiff_chunk_before_ssnd_wraps.aiff': form([AIFF_COMM, chunk_be(b'junk', bytes(4), 0xFFFFFFFC), AIFF_SSND]),
    'aiff_frames_past_data.aiff': form([comm(frames=0xFFFFFFFF), AIFF_SSND]),
    # AIFF: zero and negative fields
    'aiff_zero_channels.aiff': form([comm(channels=0), AIFF_SSND]),
    'aiff_negative_channels.aiff': form([comm(channels=-1), AIFF_SSND]),
    'aiff_zero_bits.aiff': form([comm(bits=0), AIFF_SSND]),
    # AIFF: 80-bit rates
    'aiff_rate_nan.aiff': form([comm(rate=struct.pack('>HQ', 0x7FFF, 0xC000000000000000)), AIFF_SSND]),
    'aiff_rate_infinite.aiff': form([comm(rate=struct.pack('>HQ', 0x7FFF, 0x8000000000000000)), AIFF_SSND]),
    'aiff_rate_negative.aiff': form([comm(rate=struct.pack('>HQ', 0x8000 | (16383 + 12), 8000 << 51)), AIFF_SSND]),
    'aiff_rate_huge.aiff': form([comm(rate=struct.pack('>HQ', 16383 + 4000, 1 << 63)), AIFF_SSND]),
    'aiff_rate_2_pow_31.aiff': form([comm(rate=extended(1 << 31)), AIFF_SSND]),
    'aiff_rate_zero.aiff': form([comm(rate=bytes(10)), AIFF_SSND]),
    'aiff_rate_below_one.aiff': form([comm(rate=struct.pack('>HQ', 16382, 1 << 63)), AIFF_SSND]),
    # AIFF: markers
    'aiff_marker_count_huge.aiff': form([AIFF_COMM, AIFF_SSND, mark([(1, 10, b'one')], count=0xFFFF)]),
    'aiff_marker_name_longest.aiff': form([AIFF_COMM, AIFF_SSND, mark([(1, 10, b'M' * 255)])]),
    'aiff_marker_name_past_chunk.aiff':
        form([AIFF_COMM, AIFF_SSND, chunk_be(b'MARK', struct.pack('>HhIB', 1, 1, 10, 200) + b'abc')]),
    # AIFF-C ima4
    'aifc_ima4.aifc': form([comm(1, 2, 16, compression=b'ima4'), ssnd(ima4_packet() * 2)], b'AIFC'),
    'aifc_ima4_step_index_89.aifc':
        form([comm(1, 2, 16, compression=b'ima4'), ssnd(ima4_packet() + ima4_packet(89))], b'AIFC'),
    'aifc_ima4_step_index_127.aifc':
        form([comm(1, 2, 16, compression=b'ima4'), ssnd(ima4_packet() + ima4_packet(127, 0xFF80))], b'AIFC'),
    'aifc_ima4_zero_channels.aifc': form([comm(0, 2, 16, compression=b'ima4'), ssnd(ima4_packet() * 2)], b'AIFC'),
    'aifc_ima4_frames_huge.aifc':
        form([comm(1, 0xFFFFFFFF, 16, compression=b'ima4'), ssnd(ima4_packet() * 2)], b'AIFC'),
    'aifc_ima4_data_not_whole_packets.aifc':
        form([comm(1, 2, 16, compression=b'ima4'), ssnd(ima4_packet() + ima4_packet()[:20])], b'AIFC'),
    'aifc_ima4_stereo_odd_packets.aifc':
        form([comm(2, 1, 16, compression=b'ima4'), ssnd(ima4_packet() * 3)], b'AIFC'),
    'aifc_unknown_compression.aifc': form([comm(1, 2, 16, compression=b'zzzz'), AIFF_SSND], b'AIFC'),

    # 'snd '
    'snd_format_3.snd': snd2(snd_common(200, 0), ramp(200), fmt_number=3),
    'snd_encoding_01.snd': snd2(snd_common(200, 1), ramp(200)),
    'snd_command_count_huge.snd': snd2(snd_common(200, 0), ramp(200), count=0xFFFF),
    'snd_command_count_7fff.snd': snd2(snd_common(200, 0), ramp(200), count=0x7FFF),
    'snd_data_type_count_7fff.snd': snd1(snd_common(200, 0), ramp(200), count=0x7FFF),
    'snd_data_type_count_huge.snd': snd1(snd_common(200, 0), ramp(200), count=0xFFFF),
    'snd_standard_count_past_end.snd': snd2(snd_common(0xFFFFFFFF, 0), ramp(200)),
    'snd_header_cut.snd': snd2(snd_common(200, 0)[:12], b''),
    'snd_extended_zero_channels.snd': snd2(snd_extended(channels=0), ramp(200)),
    'snd_extended_zero_bits.snd': snd2(snd_extended(bits=0), ramp(200)),
    'snd_extended_frames_huge.snd': snd2(snd_extended(frames=0xFFFFFFFF), ramp(200)),
    'snd_extended_header_cut.snd': snd2(snd_extended()[:50], b''),
    'snd_compressed_header_tail_fields.snd': snd2(snd_compressed(), ima4_packet() * 2),
    'snd_compressed_header_cut.snd': snd2(snd_compressed()[:60], b''),
    'snd_compressed_zero_channels.snd': snd2(snd_compressed(channels=0), ima4_packet() * 2),
    'snd_compressed_channels_huge.snd': snd2(snd_compressed(channels=0xFFFFFFFF), ima4_packet() * 2),
    'snd_compressed_frames_huge.snd': snd2(snd_compressed(frames=0xFFFFFFFF), ima4_packet() * 2),
    'snd_compressed_step_index_89.snd': snd2(snd_compressed(), ima4_packet() + ima4_packet(89)),
    'snd_compressed_unknown_format.snd': snd2(snd_compressed(fourcc=b'zzzz'), ima4_packet() * 2),
}

# Sample sizes, the SSND offset, short common chunks, rates and loops.
def ssnd_at(offset, data):
    return chunk_be(b'SSND', struct.pack('>II', offset, 0) + data)


def inst(begin, end):
    return chunk_be(b'INST', struct.pack('>6BhHhhHhh', 60, 0, 0, 127, 0, 127, 0, 1, begin, end, 0, 0, 0))


def snd_extended_rate(rate, channels=1, frames=100, bits=16):
    return (snd_common(channels, 0xFF, (rate & 0xFFFF) << 16) + struct.pack('>I', frames) + extended(rate) +
            struct.pack('>IIIHHIII', 0, 0, 0, bits, 0, 0, 0, 0))


files.update({
    'aiff_bits_36.aiff': form([comm(bits=36), AIFF_SSND]),
    'aiff_bits_64.aiff': form([comm(bits=64), AIFF_SSND]),
    'aifc_twos_bits_40.aifc': form([comm(bits=40, compression=b'twos'), AIFF_SSND], b'AIFC'),
    'aiff_bits_12.aiff': form([comm(1, 100, 12), AIFF_SSND]),
    'aiff_ssnd_offset_4.aiff': form([AIFF_COMM, ssnd_at(4, b'\xAA' * 4 + ramp(200))]),
    'aiff_ssnd_offset_past_data.aiff': form([AIFF_COMM, ssnd_at(201, ramp(200))]),
    'aifc_comm_20_bytes.aifc': form([chunk_be(b'COMM', comm()[8:] + b'no'), AIFF_SSND], b'AIFC'),
    'aifc_ima4_three_channels.aifc': form([comm(3, 1, 16, compression=b'ima4'), ssnd(ima4_packet() * 3)], b'AIFC'),
    'aiff_loop_backwards.aiff': form([AIFF_COMM, mark([(1, 60, b'a'), (2, 20, b'b')]), inst(1, 2), AIFF_SSND]),
    'snd_rate_zero.snd': snd2(snd_common(200, 0, 0), ramp(200)),
    'snd_extended_bits_40.snd': snd2(snd_extended(bits=40), ramp(500)),
    'snd_twos_bits_12.snd': snd2(snd_compressed(frames=100, fourcc=b'twos', bits=12), ramp(200)),
    'snd_extended_rate_96000.snd': snd2(snd_extended_rate(96000), ramp(200)),
})

# Damaged metadata costs nothing but itself; a second format chunk is not read; rates out of
# the record's range.
def fmt_rate(rate):
    return chunk_le(b'fmt ', struct.pack('<HHIIHH', 1, 1, rate, 0, 2, 16))


LABEL = chunk_le(b'labl', struct.pack('<I', 1) + b'one\0')
files.update({
    'wave_list_cut_inside_label.wav': riff([PCM, DATA, cue([(1, 10)]), chunk_le(b'LIST', b'adtl' + LABEL)])[:-3],
    'wave_label_past_list_before_data.wav':
        riff([PCM, cue([(1, 10)]), chunk_le(b'LIST', b'adtl' + chunk_le(b'labl', LABEL[8:], 5000)), DATA]),
    'wave_cue_past_end_before_data.wav': riff([PCM, chunk_le(b'cue ', cue([(1, 10)])[8:], 100000), DATA]),
    'wave_fact_shorter_than_count.wav': riff([PCM, chunk_le(b'fact', b'\1\0'), DATA]),
    'wave_fmt_twice.wav': riff([PCM, fmt(channels=2, align=4), DATA]),
    'wave_fmt_after_data.wav': riff([DATA, PCM]),
    'wave_rate_all_ones.wav': riff([fmt_rate(0xFFFFFFFF), DATA]),
    'wave_rate_2_pow_31.wav': riff([fmt_rate(1 << 31), DATA]),
    'wave_rate_zero.wav': riff([fmt_rate(0), DATA]),
    'aiff_inst_cut.aiff': form([AIFF_COMM, AIFF_SSND, mark([(1, 10, b'a'), (2, 60, b'b')]), inst(1, 2)])[:-12],
})

# LIST bodies that are not a perfect run of sub-chunks, with room after the data so a size that
# runs past its LIST stays inside the file; labels before their cue points; a cue point whose
# position field and sample offset disagree.
ROOM = chunk_le(b'junk', bytes(2000))
UNPADDED_INFO = (b'INFO' + b'INAM' + struct.pack('<I', 3) + b'ab\0' + b'ISFT' + struct.pack('<I', 2) + b'\0\0' +
                 b'IART' + struct.pack('<I', 4) + b'abc\0')
files.update({
    'wave_list_label_past_list.wav':
        riff([PCM, cue([(1, 10)]), chunk_le(b'LIST', b'adtl' + chunk_le(b'labl', LABEL[8:], 30)), DATA, ROOM]),
    'wave_list_info_unpadded.wav': riff([PCM, chunk_le(b'LIST', UNPADDED_INFO), cue([(1, 10)]), DATA, ROOM]),
    'wave_list_not_sub_chunks.wav':
        riff([PCM, chunk_le(b'LIST', b'abcdzzzz' + struct.pack('<II', 24, 0)), DATA, ROOM]),
    'wave_label_before_cue.wav': riff([PCM, chunk_le(b'LIST', b'adtl' + LABEL), DATA, cue([(1, 10)])]),
    'wave_cue_offset_not_position.wav':
        riff([PCM, DATA, chunk_le(b'cue ', struct.pack('<III4sIII', 1, 1, 0, b'data', 0, 0, 5))]),
})

# Big-endian RIFX in the extensible format: the sub-format's tag in the file's order.
SUB_FORMAT_TAIL = bytes([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
files.update({
    'wave_rifx_extensible_24bit.wav':
        b'RIFX' + struct.pack('>I', 4 + 48 + 206) + b'WAVE' +
        chunk_be(b'fmt ', struct.pack('>HHIIHHHHI', 0xFFFE, 2, 8000, 48000, 6, 24, 22, 24, 3) + b'\0\1' +
                 SUB_FORMAT_TAIL) + chunk_be(b'data', ramp(198)),
})

for name, data in files.items():
    with open(name, 'wb') as f:
        f.write(data)
