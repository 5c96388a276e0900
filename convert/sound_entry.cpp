// The sound module's entry (tonebook-sound.so): the transcription of a
// recording and its report.
#include "convert/sound_abi.h"
#include "convert/sound_module.h"

extern "C" {

// A const at namespace scope has internal linkage in C++. The extern declaration ahead of the
// definition makes the symbol external, so that dlsym can find it by name.
extern const char tb_sound_interface[];
const char tb_sound_interface[] = TB_SOUND_INTERFACE;

// The report is made from the finished result, so out is filled first.
void tb_sound_hear(const std::vector<uint8_t>& bytes, const tbscore::TranscribeOptions& o,
                   tbscore::TranscribeResult& out, std::string& report) {
    out = tbscore::transcribe_bytes(bytes, o);
    report = tbscore::transcription_report(out);
}

void tb_sound_hear_file(int fd, const tbscore::TranscribeOptions& o, tbscore::TranscribeResult& out,
                        std::string& report) {
    out = tbscore::transcribe_fd(fd, o);
    report = tbscore::transcription_report(out);
}

}
