// The servers the URL-stream tests talk to, written in Python and started through the test-server
// launcher on 127.0.0.1: a scripted HTTP server that logs each request (optionally over TLS,
// optionally asking for a client certificate), and a raw-socket server that answers with broken
// responses.
#ifndef VIREO_TESTS_HOST_URLSTREAMSERVERS_H
#define VIREO_TESTS_HOST_URLSTREAMSERVERS_H

#include <string>
#include <vector>

// Answers by path:
//   /status/N          status N with the body "status body N"
//   /redirect          302 to /target;   /target: 200 "target body"
//   /redirect-to?URL   302 to URL (percent-decoded)
//   /located           200 "located body" with a Location header
//   /setcookie/NAME    200 with Set-Cookie NAME=v-NAME, after a short wait
//   /echo-cookie       200 with the request's Cookie header as the body
//   /big/N             N bytes (byte i is i % 251), sent as fast as the client takes them
//   /ranged, /unranged 65536 bytes (byte i is i % 256) with "Accept-Ranges: bytes" or "none";
//                      a "Range: bytes=N-" request gets 206 and the bytes from N
//   /file/NAME         the file NAME of the directory given as the first argument
//   /lower-length/NAME that file with its length header written "content-length"
//   /no-length/NAME    that file without a length (HTTP/1.0, the end closes the connection)
//   /short/NAME        that file's first half under the whole file's length
// Every request is logged on standard output: "REQ <request line>", one "HDR <name>: <value>" per
// header line as received, "BODY <body>" for a post, and "PEER <common name>" when the client
// presented a certificate. Arguments: DIRECTORY [CERT KEY [CLIENT-CA]].
extern const char* const kScriptedHttpServer;

// Answers any request by its path: /garbage (a status line that is not one), /long-header (a
// 200 KB header line), /short (a body shorter than its length), /reset (a reset mid-body),
// /chunked (a chunked body without a length).
extern const char* const kRawSocketServer;

// The request lines and headers the server logged, one per line.
std::vector<std::string> LoggedLines(const std::string& output);

#endif
