// The marks this code's senders leave on a chunk message, in places of the
// layout that carry no value of their own: the three padding bytes of the
// element that names the chunk, and the chunk's unused header word.
//
// The other programs' forced write frees the chunk that the element it
// overwrites names, whoever holds the chunk by then; a sender of this code
// that took that chunk before the free, and another sender that took it
// after, then both publish an element naming it. Neither the epoch nor the
// pending mask tells the two messages apart; only the bytes do. So the chunk
// word holds a hash of the message (its sender's connection and message id,
// its size and every byte), and a receiver that finds the word other than
// the bytes it copied out drops the element as lost.
//
// That check holds only for this code's own elements: the other programs
// put in the padding and the chunk word whatever they like (zeros, the
// slot's or the chunk's bytes from before, a fill), and their messages must
// come through whatever those bytes are. An element is this code's when its
// padding is the mark of the element's own fields (connection id, message
// id, remain and chunk id). Message ids do not repeat on a ring, so the mark
// left in a slot by an earlier element never fits a later one; a padding of
// one byte repeated (the usual fills) never fits any; other bytes fit by
// chance once in 2^24 elements.
#pragma once

#include <cstdint>

namespace ipc {

// The hash of a message that the chunk word carries (its low 32 bits).
uint64_t ChunkMessageStamp(uint32_t conn_id, uint32_t msg_id, const void* data, uint64_t size);
uint32_t ChunkStampOf(uint64_t stamp);

// The padding mark of a chunk element with these fields: 24 bits whose three
// bytes are never all alike.
uint32_t ElementMark(uint32_t conn_id, uint32_t msg_id, int32_t remain, int32_t chunk_id);

}  // namespace ipc
