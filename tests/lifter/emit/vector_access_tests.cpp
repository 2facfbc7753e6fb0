// Whole 16-byte vector register accesses: the texts in each memory mode,
// and the accesses that stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "vector_access.h"

namespace {

using kestrune::InlineMemory;

struct RewriteCase {
  const char* what;
  std::string text;
  std::string direct, page_table;  // empty: unchanged
};

class WholeAccesses : public testing::TestWithParam<RewriteCase> {};

TEST_P(WholeAccesses, InEveryMemoryMode) {
  const RewriteCase& r = GetParam();
  EXPECT_EQ(kestrune::WholeVectorAccesses(r.text, InlineMemory::kNone), r.text);
  EXPECT_EQ(kestrune::WholeVectorAccesses(r.text, InlineMemory::kDirect), r.direct.empty() ? r.text : r.direct);
  EXPECT_EQ(kestrune::WholeVectorAccesses(r.text, InlineMemory::kPageTable),
            r.page_table.empty() ? r.text : r.page_table);
}

template <typename Case>
std::string AccessCaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.what;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WholeAccesses,
    testing::Values(
        RewriteCase{"ldr_q", "{ dudori_ldp64(c,(c->x[2]+48ULL),&c->vreg[1][0],&c->vreg[1][1]); }",
                    "{ memcpy(c->vreg[1],(const void*)ZR_MEM_AT((c->x[2]+48ULL)),16); }",
                    "{ { unsigned char* _h=zr_mem_ptr(c,(c->x[2]+48ULL),16); if (_h) memcpy(c->vreg[1],_h,16); "
                    "else (dudori_ldp64)(c,(c->x[2]+48ULL),&c->vreg[1][0],&c->vreg[1][1]); }; }"},
        RewriteCase{"stp_q_pre_indexed",
                    "{ uint64_t _b=c->x[31]; int64_t _o=-32; dudori_stp64(c,(_b+_o),c->vreg[8][0],c->vreg[8][1]); "
                    "dudori_stp64(c,(_b+_o)+16,c->vreg[9][0],c->vreg[9][1]); c->x[31]=_b+_o; }",
                    "{ uint64_t _b=c->x[31]; int64_t _o=-32; memcpy((void*)ZR_MEM_AT((_b+_o)),c->vreg[8],16); "
                    "memcpy((void*)ZR_MEM_AT((_b+_o)+16),c->vreg[9],16); c->x[31]=_b+_o; }",
                    "{ uint64_t _b=c->x[31]; int64_t _o=-32; { unsigned char* _h=zr_mem_ptr(c,(_b+_o),16); if (_h) "
                    "memcpy(_h,c->vreg[8],16); else (dudori_stp64)(c,(_b+_o),c->vreg[8][0],c->vreg[8][1]); }; "
                    "{ unsigned char* _h=zr_mem_ptr(c,(_b+_o)+16,16); if (_h) memcpy(_h,c->vreg[9],16); "
                    "else (dudori_stp64)(c,(_b+_o)+16,c->vreg[9][0],c->vreg[9][1]); }; c->x[31]=_b+_o; }"},
        RewriteCase{"pair_of_d_registers",
                    "{ uint64_t _p0,_p1; dudori_ldp64(c,_b,&_p0,&_p1); c->vreg[1][0]=_p0; c->vreg[1][1]=0; }", "", ""},
        RewriteCase{"halves_of_two_registers", "dudori_stp64(c,_b,c->vreg[1][0],c->vreg[2][1]);", "", ""},
        RewriteCase{"halves_swapped", "dudori_ldp64(c,_b,&c->vreg[1][1],&c->vreg[1][0]);", "", ""},
        RewriteCase{"load_of_values_not_addresses", "dudori_ldp64(c,_b,c->vreg[1][0],c->vreg[1][1]);", "", ""}),
    AccessCaseName<RewriteCase>);

struct StructureCase {
  const char* what;
  uint32_t word;
  std::string direct;  // empty: not taken
};

class WholeStructures : public testing::TestWithParam<StructureCase> {};

TEST_P(WholeStructures, OnlyConsecutiveWholeRegisters) {
  const StructureCase& s = GetParam();
  std::string out = "before\n";
  EXPECT_FALSE(kestrune::WholeVectorStructure(s.word, InlineMemory::kNone, true, out));
  EXPECT_EQ(kestrune::WholeVectorStructure(s.word, InlineMemory::kDirect, true, out), !s.direct.empty());
  EXPECT_EQ(out, "before\n" + (s.direct.empty() ? "" : "    " + s.direct + "\n"));
}

class LaneStructures : public testing::TestWithParam<StructureCase> {};

TEST_P(LaneStructures, OneLaneThroughTheWholeRegister) {
  const StructureCase& s = GetParam();
  std::string out = "before\n";
  EXPECT_EQ(kestrune::VectorLaneStructure(s.word, out), !s.direct.empty());
  EXPECT_EQ(out, "before\n" + (s.direct.empty() ? "" : "    " + s.direct + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Words, WholeStructures,
    testing::Values(
        StructureCase{"ld1_four_registers_post_indexed_immediate", 0x4cdf2020,
                      "{ uint64_t _a=c->x[1]; memcpy(c->vreg[0],(const void*)ZR_MEM_AT(_a+0),16); "
                      "memcpy(c->vreg[1],(const void*)ZR_MEM_AT(_a+16),16); "
                      "memcpy(c->vreg[2],(const void*)ZR_MEM_AT(_a+32),16); "
                      "memcpy(c->vreg[3],(const void*)ZR_MEM_AT(_a+48),16); c->x[1]=_a+64ULL; }"},
        StructureCase{"st1_wrapping_list_post_indexed_register", 0x4c83ac5f,
                      "{ uint64_t _a=c->x[2]; memcpy((void*)ZR_MEM_AT(_a+0),c->vreg[31],16); "
                      "memcpy((void*)ZR_MEM_AT(_a+16),c->vreg[0],16); c->x[2]=_a+c->x[3]; }"},
        StructureCase{"ld1_one_register_from_sp", 0x4c407be5,
                      "{ uint64_t _a=c->x[31]; memcpy(c->vreg[5],(const void*)ZR_MEM_AT(_a+0),16); }"},
        StructureCase{"st1_three_registers", 0x4c006487,
                      "{ uint64_t _a=c->x[4]; memcpy((void*)ZR_MEM_AT(_a+0),c->vreg[7],16); "
                      "memcpy((void*)ZR_MEM_AT(_a+16),c->vreg[8],16); "
                      "memcpy((void*)ZR_MEM_AT(_a+32),c->vreg[9],16); }"},
        StructureCase{"ld1_of_8_bytes", 0x0c407041, ""},
        StructureCase{"ld2_words_deinterleaved", 0x4c408841,
                      "{ uint64_t _a=c->x[2]; uint64_t _m0[2]; memcpy(_m0,(const void*)ZR_MEM_AT(_a+0),16); "
                      "zrv_u32x4 _m0v; memcpy(&_m0v,_m0,16); uint64_t _m1[2]; "
                      "memcpy(_m1,(const void*)ZR_MEM_AT(_a+16),16); zrv_u32x4 _m1v; memcpy(&_m1v,_m1,16); "
                      "zrv_u32x4 _r0 = __builtin_shufflevector(_m0v, _m1v, 0, 2, 4, 6); "
                      "zrv_u32x4 _r1 = __builtin_shufflevector(_m0v, _m1v, 1, 3, 5, 7); "
                      "memcpy(c->vreg[1],&_r0,16); memcpy(c->vreg[2],&_r1,16); }"},
        StructureCase{"ld2_of_8_bytes", 0x0c408841, ""},
        StructureCase{"ldr_q_is_no_structure", 0x3dc00c41, ""}),
    AccessCaseName<StructureCase>);

TEST(WholeStructures, InterleavedFormsOnlyWithHostVectors) {
  std::string out;
  EXPECT_FALSE(kestrune::WholeVectorStructure(0x4c408841, InlineMemory::kDirect, false, out));  // LD2
  EXPECT_FALSE(kestrune::WholeVectorStructure(0x4c000441, InlineMemory::kDirect, false, out));  // ST4
  EXPECT_EQ(out, "");
  EXPECT_TRUE(kestrune::WholeVectorStructure(0x4c407be5, InlineMemory::kDirect, false, out));  // LD1
}

INSTANTIATE_TEST_SUITE_P(
    Words, LaneStructures,
    testing::Values(
        StructureCase{"ld1_word_lane_post_indexed_immediate", 0x0ddf9043,
                      "{ uint64_t _a=c->x[2]; zrv_u32x4 _q; memcpy(&_q,c->vreg[3],16); "
                      "_q[1]=(uint32_t)dudori_load32(c,_a); memcpy(c->vreg[3],&_q,16); c->x[2]=_a+4ULL; }"},
        StructureCase{"st1_doubleword_lane", 0x4d008461,
                      "{ uint64_t _a=c->x[3]; zrv_u64x2 _q; memcpy(&_q,c->vreg[1],16); "
                      "dudori_store64(c,_a,_q[1]); }"},
        StructureCase{"ld1r_bytes_of_8_post_indexed_register", 0x0dc5c020,
                      "{ uint64_t _a=c->x[1]; uint8_t _e=(uint8_t)dudori_load8(c,_a); "
                      "zrv_u8x16 _q=(zrv_u8x16){0}+_e; memcpy(c->vreg[0],&((zrv_u64x2){zrv_low64(&_q), 0}),16); "
                      "c->x[1]=_a+c->x[5]; }"},
        StructureCase{"ld2_lane_left_to_the_translator", 0x0d609040, ""},
        StructureCase{"ld1_whole_register_is_no_lane", 0x4c407be5, ""}),
    AccessCaseName<StructureCase>);

TEST(WholeStructures, PageTableModeFallsBackToThePairFunction) {
  std::string out;
  ASSERT_TRUE(kestrune::WholeVectorStructure(0x4c407be5, InlineMemory::kPageTable, true, out));
  EXPECT_EQ(out,
            "    { uint64_t _a=c->x[31]; { unsigned char* _h=zr_mem_ptr(c,_a+0,16); if (_h) memcpy(c->vreg[5],_h,16); "
            "else (dudori_ldp64)(c,_a+0,&c->vreg[5][0],&c->vreg[5][1]); }; }\n");
}

}  // namespace
