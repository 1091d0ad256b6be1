// The runner with a movie named by an http:// or https:// URL: the same pictures as from the
// file, and the module's cookies kept from one runner process to the next.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "RunnerProcess.h"
#include "UrlStreamServers.h"
#include "samplegen/SampleMovies.h"
#include "support/TestServer.h"

namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Pictures(const std::string& directory)
{
    std::set<std::string> names;
    DIR* folder = opendir(directory.c_str());
    if (folder == nullptr)
        return names;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
            names.insert(name);
    }
    closedir(folder);
    return names;
}

class RunnerDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vireo-play-download-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        swf::Bytes movie = samplegen::SampleMovie();
        std::ofstream(directory + "/sample.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    }
    void TearDown() override
    {
        if (system(("rm -rf '" + directory + "'").c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << directory;
    }

    // Runs the runner for 3 frames into DIRECTORY/name with the base directory given; the exit code.
    int Play(const std::string& movie, const std::string& name, const std::string& base, std::string* output)
    {
        int code = -1;
        *output = runnerprocess::RunCommand(std::string(VIREO_PLAY_PATH) + " --frames 3 --out '" + directory + "/" +
                                                name + "' --base '" + base + "' '" + movie + "' 2>&1",
                                            &code);
        return code;
    }

    void ExpectSamePictures(const std::string& name, const std::string& reference)
    {
        std::set<std::string> pictures = Pictures(directory + "/" + reference);
        ASSERT_EQ(pictures.size(), 4u);  // three frames and last.png
        EXPECT_EQ(Pictures(directory + "/" + name), pictures);
        for (const std::string& picture : pictures)
            EXPECT_EQ(ReadWhole(directory + "/" + name + "/" + picture),
                      ReadWhole(directory + "/" + reference + "/" + picture))
                << name << "/" << picture;
    }

    std::string directory;
};

TEST_F(RunnerDownloadTest, PlaysTheSampleOverHttpAndHttpsIntoTheSamePicturesAsFromTheFile)
{
    std::string base = directory + "/base";
    ASSERT_EQ(system(("mkdir -p '" + base + "'").c_str()), 0);
    std::string output;
    ASSERT_EQ(Play(directory + "/sample.swf", "file", base, &output), 0) << output;

    TestServer plain;
    ASSERT_TRUE(plain.StartPython(kScriptedHttpServer, {directory})) << plain.Output();
    ASSERT_EQ(Play("http://127.0.0.1:" + std::to_string(plain.Port()) + "/file/sample.swf", "http", base, &output), 0)
        << output;
    EXPECT_NE(output.find("into 320 x 240 pixels"), std::string::npos) << output;
    ExpectSamePictures("http", "file");

    ASSERT_EQ(system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -keyout '" + directory + "/key.pem' -out '" +
                      base + "/ca-bundle.crt' -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1")
                         .c_str()),
              0);
    TestServer secure;
    ASSERT_TRUE(secure.StartPython(kScriptedHttpServer, {directory, base + "/ca-bundle.crt", directory + "/key.pem"}))
        << secure.Output();
    ASSERT_EQ(Play("https://127.0.0.1:" + std::to_string(secure.Port()) + "/file/sample.swf", "https", base, &output), 0)
        << output;
    ExpectSamePictures("https", "file");
}

TEST_F(RunnerDownloadTest, FailedDownloadsExitWithTheirReason)
{
    TestServer server;
    ASSERT_TRUE(server.StartPython(kScriptedHttpServer, {directory})) << server.Output();
    const std::string site = "http://127.0.0.1:" + std::to_string(server.Port());
    const struct {
        std::string path;
        int code;
        const char* words;
    } cases[] = {
        {"/status/404", 2, "the download failed or the server answered 404"},
        {"/status/500", 4, "a status other than 200"},
        {"/short/sample.swf", 3, "corrupt or cut short"},
    };
    for (const auto& c : cases) {
        std::string output;
        EXPECT_EQ(Play(site + c.path, "failed", directory, &output), c.code) << output;
        EXPECT_NE(output.find(c.words), std::string::npos) << output;
    }
}

TEST_F(RunnerDownloadTest, ACookieSetForOneRunnerComesBackFromTheNext)
{
    TestServer server;
    ASSERT_TRUE(server.StartPython(kScriptedHttpServer, {directory})) << server.Output();
    const std::string site = "http://127.0.0.1:" + std::to_string(server.Port());
    std::string output;
    // Not a movie, but its cookie is kept.
    Play(site + "/setcookie/runner", "first", directory, &output);
    ASSERT_EQ(Play(site + "/file/sample.swf", "second", directory, &output), 0) << output;
    std::vector<std::string> lines = LoggedLines(server.Output());
    bool sent = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "REQ GET /file/sample.swf HTTP/1.1") {
            for (size_t j = i + 1; j < lines.size() && lines[j].rfind("HDR ", 0) == 0; ++j)
                sent = sent || lines[j] == "HDR Cookie: runner=v-runner";
        }
    }
    EXPECT_TRUE(sent) << server.Output();
}

}  // namespace
