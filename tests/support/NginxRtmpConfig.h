// The nginx configuration bodies the RTMP tests and the chunk-stream benchmark start nginx with
// (TestServer::StartNginx with the RTMP module): one application on a free loopback port,
// chunks of 4096 bytes.
#ifndef VIREO_TESTS_SUPPORT_NGINXRTMPCONFIG_H
#define VIREO_TESTS_SUPPORT_NGINXRTMPCONFIG_H

#include <string>

// A live application, "live".

inline constexpr char kNginxRtmpLiveConfig[] =
    "rtmp {\n"
    "  access_log off;\n"
    "  server {\n"
    "    listen 127.0.0.1:@PORT@;\n"
    "    chunk_size 4096;\n"
    "    application live { live on; }\n"
    "  }\n"
    "}\n";

// An application "vod" serving the files of the folder as recorded streams.
inline std::string NginxRtmpVodConfig(const std::string& folder) {
  return "rtmp {\n"
         "  access_log off;\n"
         "  server {\n"
         "    listen 127.0.0.1:@PORT@;\n"
         "    chunk_size 4096;\n"
         "    application vod { play " +
         folder +
         "; }\n"
         "  }\n"
         "}\n";
}

#endif
