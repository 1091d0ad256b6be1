// Decoding URL-encoded text one character at a time, shared by the query-string reader and
// the script's unescape.
#ifndef VIREO_FOUNDATION_URLDECODING_H
#define VIREO_FOUNDATION_URLDECODING_H

class GlintString;

// Appends one decoded character of p to out and returns where the next one starts; never
// steps past the terminator. '+' gives a space and "%XY" its byte; in singleByte mode every
// byte is a character, otherwise a UTF-8 sequence is copied whole. A bad escape is dropped
// with the characters after its '%' up to three in all, but never a '&' or '='. With
// keepReserved, '+' and the escapes of '%', '&', '+' and '=' stay as they are, so that a
// query decoded this way can still be split into its names and values.
const char* ExtractCharacter(const char* p, GlintString& out, bool singleByte, bool keepReserved = false);

#endif
