#!/usr/bin/env python3
"""Seeds for fuzz_wav_header: small WAV files of the layouts the reader takes and a few it refuses."""
import math
import os
import struct
import sys


def chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')


def wav(tag, channels, rate, bits, frames=32, extra=b'', extensible=False, data_size=None):
    block = channels * bits // 8
    fmt = struct.pack('<HHIIHH', 0xFFFE if extensible else tag, channels, rate, rate * block, block, bits)
    if extensible:
        fmt += struct.pack('<HHI', 22, bits, 0) + struct.pack('<H', tag) + b'\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71'
    samples = bytearray()
    for i in range(frames * channels):
        value = math.sin(i / 3.0)
        if tag == 3:
            samples += struct.pack('<f', value)
        elif bits == 8:
            samples.append(int(128 + 100 * value) & 0xff)
        else:
            samples += int(value * (2 ** (bits - 2))).to_bytes(bits // 8, 'little', signed=True)
    data = chunk(b'fmt ', fmt) + extra + b'data' + struct.pack('<I', len(samples) if data_size is None else data_size) + bytes(samples)
    return b'RIFF' + struct.pack('<I', 4 + len(data)) + b'WAVE' + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        'mono24': wav(1, 1, 48000, 24),
        'stereo16': wav(1, 2, 48000, 16),
        'float': wav(3, 1, 48000, 32),
        'u8': wav(1, 1, 48000, 8),
        'six32': wav(1, 6, 48000, 32, frames=8),
        'extensible': wav(1, 2, 48000, 24, extensible=True),
        'list-chunk': wav(1, 1, 48000, 16, extra=chunk(b'LIST', b'INFOISFT\x05\0\0\0test\0')),
        'rate44100': wav(1, 1, 44100, 16),
        'huge-size': wav(1, 1, 48000, 24, data_size=0xFFFFFFF0),
    }
    for name, content in seeds.items():
        with open(os.path.join(out, name + '.wav'), 'wb') as f:
            f.write(content)


if __name__ == '__main__':
    main()
