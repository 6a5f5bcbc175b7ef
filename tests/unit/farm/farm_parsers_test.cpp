// kovafarm's small parsers: -sbatch words, frame lists and their chunks, the naming report, scontrol records.
#include <gtest/gtest.h>

#include "farm_command_line.h"
#include "image_names.h"
#include "slurm_limits.h"
#include "slurm_reasons.h"
#include "work.h"

namespace {

using words = std::vector<std::string>;

// Feeds fixed text to kovafarm's parsers and compares the results with tables, so no Slurm and no
// renderer is needed. The text comes from the user (sbatch words, frame lists, time and memory
// requests), from the renderer (the naming report) or from Slurm (job, partition and node records,
// task output). Parsers that take an error string must fill it when they refuse input. Some steps
// build on others: chunk_spans takes what list_frames returns, and impossible_request weighs a
// user's request against Slurm's records.
TEST(sbatch_words, split_as_plain_words_and_quotes_without_expansion) {
  struct row {
    const char *text;
    words expected;
  };
  // Adjacent quoted pieces join into one word, as in 'c'"d" giving cd. Dollar signs and backquotes
  // stay as plain characters, and a blank text is a success with no words.
  const row table[] = {
      {"--qos=high --nice=10", {"--qos=high", "--nice=10"}},
      {"--comment='two words' -A show", {"--comment=two words", "-A", "show"}},
      {"--comment=\"say \\\"hi\\\" $HOME\"", {"--comment=say \"hi\" $HOME"}},
      {"a\\ b  'c'\"d\"", {"a b", "cd"}},
      {"'$(touch x);' `id`", {"$(touch x);", "`id`"}},
      {"  ", {}},
  };
  for (const row &r : table) {
    words got;
    std::string error;
    EXPECT_TRUE(split_words(r.text, got, error)) << r.text;
    EXPECT_EQ(got, r.expected) << r.text;
  }
  // A quote of the other kind inside an open one does not close it, so the last text is still
  // unclosed.
  for (const char *bad : {"--comment='x", "\"", "a 'b\"c"}) {
    words got;
    std::string error;
    EXPECT_FALSE(split_words(bad, got, error)) << bad;
    EXPECT_NE(error.find("unclosed"), std::string::npos);
  }
}

// Reduces the items to their frame numbers, so that they can be compared with a plain list.
std::vector<double> numbers(const std::vector<frame_item> &frames) {
  std::vector<double> v;
  for (const frame_item &f : frames) v.push_back(f.frame);
  return v;
}

TEST(frame_lists, expand_items_in_order) {
  struct row {
    const char *text;
    std::vector<double> frames;
  };
  // A leading dash is a sign and the next one makes the range, so -2-1 runs from -2 to 1. The step
  // has no sign; the order of the ends gives the direction. 10-1x4 stops at 2, because the next
  // frame, -2, would pass the end.
  const row table[] = {
      {"1-10,15,20-30x2", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 22, 24, 26, 28, 30}},
      {"5", {5}},
      {"3-1", {3, 2, 1}},
      {"-2-1", {-2, -1, 0, 1}},
      {"1-2x0.5/7", {1, 1.5, 2, 7}},
      {"10-1x4", {10, 6, 2}},
  };
  for (const row &r : table) {
    std::string error;
    EXPECT_EQ(numbers(list_frames(r.text, error)), r.frames) << r.text << ": " << error;
  }
  // Refused input gives an empty list together with an error. 1e5 and inf are refused although C's
  // number parsing would take them, and so is 1-3,2, which names frame 2 twice.
  for (const char *bad :
       {"", ",", "1,", "1-", "1-5x", "1-5x0", "1-5x-1", "a", "1e5", "inf", "1..2", "1-3,2", "."}) {
    std::string error;
    EXPECT_TRUE(list_frames(bad, error).empty()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(frame_lists, chunks_are_even_ranges_of_at_most_the_size) {
  std::string error;
  // Eight frames, at indices 0 to 7: 1, 2, 3, 5, 8, 10, 12, 14.
  std::vector<frame_item> frames = list_frames("1-3,5,8-12x2,14", error);
  using spans = std::vector<std::pair<size_t, size_t>>;
  // Spans are index pairs with the end left out, and a chunk has one step throughout, so that a
  // start, an end and a step can describe it.
  EXPECT_EQ(chunk_spans(frames, 2), (spans{{0, 2}, {2, 4}, {4, 6}, {6, 8}}));  // 1-2, 3-5, 8-10, 12-14
  // The size would allow all eight, but the step changes from 1 to 2 after frame 3, and from 3 to
  // 2 after frame 8, so a new chunk starts each time.
  EXPECT_EQ(chunk_spans(frames, 10), (spans{{0, 3}, {3, 5}, {5, 8}}));         // 1-3, 5-8, 10-14
  EXPECT_EQ(chunk_spans({}, 3), spans{});
}

std::string entry(const std::string &key, const std::string &value) {
  return naming_entry(key, value);
}

TEST(naming_report, names_frames_as_the_renderer_does) {
  // The directory holds a line break on purpose: an entry gives its value's length before the
  // value, so a break inside is not taken for the end. The unknown future_key must be skipped, not
  // refused.
  std::string text = entry("directory", "out dir\nwith a line") + entry("image", "shot") +
                     entry("padding", "3") + entry("kova_format", "1") + entry("extension", "exr") +
                     entry("camera", "left") + entry("several_cameras", "1") + entry("layer", "") +
                     entry("camera", "right") + entry("several_cameras", "1") +
                     entry("future_key", "ignored") + entry("start_frame", "10") + entry("by_extension", "2");
  render_naming naming;
  std::string error;
  ASSERT_TRUE(parse_render_naming(text, naming, error)) << error;
  // The number in the name comes from the position, not from frame 11: start 10 plus 1 * 2 is 12,
  // padded to three digits. Two cameras give two images for the one frame.
  EXPECT_EQ(frame_images(naming, "/w", 11, 1), (words{"/w/out dir\nwith a line/shot_left.012.exr",
                                                      "/w/out dir\nwith a line/shot_right.012.exr"}));
  // Among the refused reports are ones without a camera or an extension, a length of 5 before a
  // value of two characters, a padding of 99, a start frame that is no number and a length that is
  // no number.
  for (const std::string &bad :
       words{std::string(""), entry("extension", "exr"), entry("camera", "c"), "image 5\nab\n",
             entry("extension", "exr") + entry("camera", "c") + "padding 2\n99\n",
             entry("extension", "exr") + entry("camera", "c") + entry("start_frame", "nan"),
             entry("extension", "exr") + "camera x\nc\n", entry("layer", "l") + entry("extension", "e")}) {
    render_naming n;
    EXPECT_FALSE(parse_render_naming(bad, n, error)) << bad;
  }
}

TEST(slurm_records, state_and_nodes_of_a_job) {
  std::string state, nodes;
  // ArrayJobId ends in JobId and other fields sit close by, so keys have to match as whole words.
  parse_job_record(
      "JobId=12 ArrayJobId=11 ArrayTaskId=2 JobName=x JobState=NODE_FAIL Reason=NodeDown "
      "NodeList=n2 BatchHost=n2\n",
      state, nodes);
  EXPECT_EQ(state, "NODE_FAIL");
  EXPECT_EQ(nodes, "n2");
  // Cleared so that values left from the first record cannot pass for the second's.
  state.clear(), nodes.clear();
  // Slurm writes (null) for a job without nodes, which must come out as an empty string.
  parse_job_record("JobId=3 JobState=PENDING NodeList=(null)", state, nodes);
  EXPECT_EQ(state, "PENDING");
  EXPECT_EQ(nodes, "");
}

TEST(slurm_records, tasks_of_an_array_from_one_look) {
  // Tasks are keyed by array job and task number, so the record with JobId=12 becomes 11_1. In
  // 3-5,8%2 the %2 only limits how many run at once; the record stands for tasks 3, 4, 5 and 8. A
  // job outside an array and an unreadable task list add nothing.
  const auto tasks = parse_array_records(
      "JobId=12 ArrayJobId=11 ArrayTaskId=1 JobState=NODE_FAIL Reason=NodeDown NodeList=n2\n"
      "JobId=11 ArrayJobId=11 ArrayTaskId=3-5,8%2 JobState=CANCELLED Reason=None NodeList=(null)\n"
      "JobId=20 JobState=COMPLETED NodeList=n1\n"
      "JobId=13 ArrayJobId=11 ArrayTaskId=x-y JobState=RUNNING NodeList=n1\n");
  using task = std::pair<std::string, std::string>;
  const std::map<std::string, task> expected{{"11_1", {"NODE_FAIL", "n2"}},
                                             {"11_3", {"CANCELLED", ""}},
                                             {"11_4", {"CANCELLED", ""}},
                                             {"11_5", {"CANCELLED", ""}},
                                             {"11_8", {"CANCELLED", ""}}};
  EXPECT_EQ(tasks, expected);
}

TEST(slurm_records, why_slurm_ended_a_task) {
  struct row {
    const char *output;
    const char *state;
  };
  // The words after DUE TO choose the state, and a cancel line without them is a plain CANCELLED.
  // Output without such a line gives an empty state.
  const row table[] = {
      {"frame 1\nslurmstepd: error: *** JOB 14 ON n1 CANCELLED AT 2026-12-18T10:00:01 DUE TO TIME LIMIT "
       "***\n",
       "TIMEOUT"},
      {"slurmstepd: error: *** JOB 14 ON n1 CANCELLED AT 2026-12-18T10:00:01 ***\n", "CANCELLED"},
      {"slurmstepd: error: *** STEP 14.batch ON n1 CANCELLED AT 2026-12-18T10:00:01 DUE TO NODE FAILURE ***",
       "NODE_FAIL"},
      {"slurmstepd: error: *** JOB 14 ON n1 CANCELLED AT 2026-12-18T10:00:01 DUE TO PREEMPTION ***",
       "PREEMPTED"},
      // A frame name that reads like slurmstepd's words is not slurmstepd's.
      {"writing CANCELLED AT noon DUE TO TIME LIMIT.tga\n", ""},
      {"", ""},
  };
  for (const row &r : table) EXPECT_EQ(ending_in_slurm_output(r.output), r.state) << r.output;
  // Only the node failure names its node here; a state that is no ending, such as RUNNING, gives
  // an empty reason.
  EXPECT_EQ(ending_reason("NODE_FAIL", "n2"), "NODE_FAIL on n2");
  EXPECT_EQ(ending_reason("CANCELLED", "n2"), "CANCELLED by user");
  EXPECT_EQ(ending_reason("TIMEOUT", "n1"), "TIME LIMIT");
  EXPECT_EQ(ending_reason("RUNNING", "n1"), "");
}

TEST(slurm_limits, time_and_memory_in_slurms_forms) {
  // Seconds round up to a whole minute, so 30:01 is 31. Two fields are minutes and seconds, but
  // after a day count they are hours and minutes: 2-12:30 is 2880 + 750 = 3630. -2 stands for no
  // limit and -1 for text that cannot be read.
  const std::pair<const char *, long> times[] = {
      {"30", 30},        {"30:00", 30},        {"30:01", 31},     {"1:00:00", 60}, {"2-0", 2880},
      {"2-12:30", 3630}, {"1-00:00:01", 1441}, {"UNLIMITED", -2}, {"soon", -1},    {"1:", -1},
      {"1:2:3:4", -1},   {"-5", -1},           {"", -1},
  };
  for (auto [text, minutes] : times) EXPECT_EQ(slurm_minutes(text), minutes) << text;
  // A bare number is in megabytes, and 1k rounds up to 1 instead of vanishing to 0.
  const std::pair<const char *, long long> sizes[] = {
      {"500", 500}, {"500M", 500}, {"2G", 2048}, {"1T", 1048576},
      {"4096K", 4}, {"1k", 1},     {"2GB", -1},  {"G", -1},
  };
  for (auto [text, mb] : sizes) EXPECT_EQ(slurm_megabytes(text), mb) << text;
}

TEST(slurm_limits, requests_no_node_can_meet) {
  const std::string partitions =
      "PartitionName=main AllowGroups=ALL Default=YES MaxTime=1-00:00:00 Nodes=n[1-2] State=UP\n"
      "PartitionName=big Default=NO MaxTime=UNLIMITED Nodes=b1 State=UP\n";
  // In main, n1 has more memory and n2 more CPUs, so a request can fit each maximum and still fit
  // no single node.
  const std::string nodes =
      "NodeName=n1 Arch=x86_64 CPUAlloc=0 CPUEfctv=2 CPUTot=2 RealMemory=4000 Partitions=main State=IDLE\n"
      "NodeName=n2 CPUTot=4 RealMemory=1000 Partitions=main State=IDLE\n"
      "NodeName=b1 CPUTot=64 RealMemory=512000 Partitions=big State=IDLE\n";
  struct row {
    const char *partition;
    int cpus;
    const char *mem, *time;
    const char *problem;
  };
  // An empty problem means the request may go on, and an empty partition means the one marked
  // Default=YES. Limits are inclusive: 500G is exactly the 512000 MB of b1, and 1-00:00:00 is
  // exactly the limit of main.
  const row table[] = {
      {"", 2, "", "", ""},
      {"big", 64, "500G", "", ""},
      {"", 4, "1000", "1-00:00:00", ""},
      {"main", 4096, "", "",
       "no node of the partition main can run a task: 4096 CPUs asked, the most a node has is 4"},
      {"big", 1, "600G", "",
       "no node of the partition big can run a task: -mem 600G (614400 MB) asked, the most a node has is "
       "512000 MB"},
      {"", 1, "", "25:00:00",
       "no node of the partition main can run a task: -time 25:00:00 asked, the partition allows at most "
       "1-00:00:00"},
      {"big", 1, "", "99-0", ""},
      // Enough CPUs on one node and enough memory on another is not enough.
      {"", 4, "4000", "",
       "no node of the partition main can run a task: 4 CPUs with -mem 4000 asked, the most a node with that "
       "memory has is 2 CPUs"},
      // A time sbatch will refuse, or a partition the records do not hold, is left to Slurm.
      {"main", 1, "", "soon", ""},
      {"nope", 4096, "", "", ""},
  };
  for (const row &r : table)
    EXPECT_EQ(impossible_request(partitions, nodes, r.partition, r.cpus, r.mem, r.time), r.problem)
        << r.partition << " " << r.cpus;
  // Two figures at once are both told.
  EXPECT_EQ(
      impossible_request(partitions, nodes, "main", 128, "1T", "2-0"),
      "no node of the partition main can run a task: 128 CPUs asked, the most a node has is 4; -mem 1T "
      "(1048576 MB) asked, the most a node has is 4000 MB; -time 2-0 asked, the partition allows at most "
      "1-00:00:00");
}

}  // namespace
