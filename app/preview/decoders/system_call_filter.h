// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder process's system-call filter: an allow-list of what decoding
// a file named by path and answering on a pipe needs. Anything else fails
// with EPERM, so a decoder taken over by a hostile file can read files but
// cannot write one, reach the network, start a program or a process, or
// map code of its own.
#pragma once

namespace vormand::decode {

// Closes every descriptor but standard input, output and error (the
// decoder's pipe and /dev/null): whatever the program that started it left
// open without close-on-exec must not reach a decoder a hostile file took
// over. Called first thing, before Qt or a library opens one of its own.
void CloseInheritedDescriptors();

// Loads every picture format's plugin while libraries may still be mapped:
// under the filter no new code can be loaded.
void LoadDecoderPlugins();

// Puts the calling process under the filter for good (threads started later
// inherit it). False when the kernel or libseccomp refused it.
bool RestrictSystemCalls();

}  // namespace vormand::decode
