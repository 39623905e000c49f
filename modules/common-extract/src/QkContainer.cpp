/*
 * Checks a packed song container and decodes its LZHUF bit stream into a caller's buffer, keeping
 * the container's header aside. prepareStreamQKx does this for a loaded song: unpackQkContainer
 * fills the context's header and output buffer, and the song tables are then pointed at the
 * decoded data, so whoever reads tables->input next gets decoded bytes. A refused file leaves the
 * tables as they were.
 */
#include "QkContainer.h"

#include "ExtractLog.h"
#include "Lzhuf.h"

#include <cstring>
#include <memory>

int unpackQkContainer(const uint8_t *file, size_t fileLength, int fileKind,
                      uint8_t header[QK_HEADER_BUFFER], uint8_t *out, size_t outCapacity,
                      uint32_t &decodedSize)
{
    // Both outputs are cleared before the first check, so a refusal never leaves the size or
    // header of an earlier file behind.
    decodedSize = 0;
    std::memset(header, 0, QK_HEADER_BUFFER);
    if (fileKind != FILETYPE_QK3 && fileKind != FILETYPE_QK4 && fileKind != FILETYPE_QK5)
        return 0;
    const size_t headerSize = fileKind == FILETYPE_QK5 ? QK5_HEADER_SIZE : QK_HEADER_SIZE;
    if (!file || fileLength < headerSize)
        return 0;
    std::memcpy(header, file, headerSize);

    // The size field and the bit stream follow the header; a file may end
    // anywhere in them: what is missing reads as zero bytes.
    uint8_t sizeField[4] = {};
    const size_t rest = fileLength - headerSize;
    std::memcpy(sizeField, file + headerSize, rest < 4 ? rest : 4);
    const uint32_t size = qkLe32(sizeField);
    // The decode loop runs until this many bytes are done, so the stored size is held against the
    // buffer before anything is decoded.
    if (size == 0 || size > QK_MAX_DECODED_SIZE || size > outCapacity) {
        EXTRACT_LOG(LOG_CRITICAL, "container refused: decoded size %u", unsigned(size));
        return 0;
    }
    const size_t streamStart = headerSize + 4;
    const uint8_t *compressed = fileLength > streamStart ? file + streamStart : nullptr;
    const size_t compressedLength = fileLength > streamStart ? fileLength - streamStart : 0;

    // The decoder's model and window are several kilobytes: keep them off the stack.
    auto decoder = std::make_unique<lzhuf::Decoder>(compressed, compressedLength);
    uint32_t done = 0;
    while (done < size) {
        const uint32_t left = size - done;
        const int step = left < uint32_t(QK_DECODE_STEP) ? int(left) : QK_DECODE_STEP;
        done += uint32_t(decoder->DecodeNext(step, out + done));
    }
    decodedSize = size;
    return 1;
}

int prepareStreamQKx(ExtractContext &ctx, s_StreamData &stream)
{
    s_SongTables *tables = stream.songTables;
    if (!tables || !stream.fileParams || !ctx._ConvertOutBuffer || !tables->input
        || tables->inputLength <= 0)
        return 0;
    uint32_t size = 0;
    if (!unpackQkContainer(tables->input, size_t(tables->inputLength), stream.fileParams->fileType,
                           ctx._HeaderQKx, ctx._ConvertOutBuffer.get(),
                           size_t(CONVERT_OUT_BUFFER_SIZE), size))
        return 0;
    // The tables now borrow the context's buffer, so the decoded song lasts only until that buffer
    // is refilled or released.
    tables->input = ctx._ConvertOutBuffer.get();
    tables->inputLength = int32_t(size);
    return 1;
}
