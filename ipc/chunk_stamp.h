// The stamp this code's senders leave on a chunk message: a hash of the
// sender's connection id, the message id, the size and every byte, kept in
// places of the layout that no other program reads or writes (the chunk's
// unused header word and the padding of the element that names the chunk).
//
// The other programs' forced write frees the chunk that the element it
// overwrites names, whoever holds the chunk by then; a sender of this code
// that took that chunk before the free, and another sender that took it
// after, then both publish an element naming it. Neither the epoch nor the
// pending mask tells the two messages apart; only the bytes do. A receiver
// checks the stamp of an element that carries one against the bytes it
// copied out, and drops the element as lost when they differ. Elements of
// the other programs carry no stamp (their padding is zero) and are taken as
// they come.
#pragma once

#include <cstdint>

namespace ipc {

uint64_t ChunkMessageStamp(uint32_t conn_id, uint32_t msg_id, const void* data, uint64_t size);

// The three padding bytes of the element: never all zero for a stamped one.
uint32_t ElementStampOf(uint64_t stamp);
// The chunk's header word.
uint32_t ChunkStampOf(uint64_t stamp);

}  // namespace ipc
