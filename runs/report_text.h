// The lines that report an estimate and a certificate, as corvane-cli prints
// them and the Python module gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/failure.h"
#include "influence/certificate.h"
#include "influence/evaluate.h"

namespace corvane {

// Returns the lines that report an estimate after the seed table:
// "Expected spread : MEAN ± SE (R runs)" and, for the signed models,
// "Expected activated : ..."; one run shows no standard error.
std::string evaluation_text(const Evaluation& evaluation);

// Texts. Spreads and percentages show one decimal; lower bounds and the ratio
// are rounded down and upper bounds up, so that every printed figure is
// itself a valid bound. The confidence shows as a percentage without
// trailing zeros ("99 %", "99.9 %"). Every line ends in "\n".

// Returns "Certified : the seeds reach at least R % of the best possible
// spread of K seeds (spread ≥ L, best ≤ U, C % confidence, 2 × N reverse
// samples)" for certificate, or its line for nothing to certify, for all
// nodes, and for no memory.
std::string certificate_line(const Certificate& certificate);

// Returns "Greedy seeds : K seeds chosen on the reverse samples spread at
// least G (C % confidence)" when certificate has the greedy seeds' bound,
// else the empty string.
std::string greedy_line(const Certificate& certificate);

// Returns the line that tells why the doubling stopped early (the memory
// limit or the sample budget before the ratio settled), else the empty string.
std::string stop_line(const Certificate& certificate);

// Returns the lines certificate_line, greedy_line and stop_line of certificate.
std::string certificate_report(const Certificate& certificate);

// Returns the progress line of round for stderr: "Certify round I/R: 2 × N
// reverse samples, at least R % (spread ≥ L, best ≤ U), S s".
std::string round_line(const CertifyRound& round);

// Returns the line for a model that certify does not cover.
std::string certificate_not_offered_line();

// Returns the table of certificate's refined seeds, in the style of the seed
// table: "\nRefined seeds\n", then before ranks 0, 10, 20, ... the header
// "rank\tnode_id\n" (after an empty line from rank 10 on) and one row per
// seed, "RANK\tNODE\n"; with original_ids the header and every row end in
// a third column, "original_id" and (*original_ids)[NODE]. The empty string
// when certificate has no refined seeds.
std::string refined_table(const Certificate& certificate,
                          const std::vector<std::uint64_t>* original_ids);

// Returns "Refined : the refined seeds reach at least R % of the best
// possible spread of K seeds (spread ≥ L, best ≤ U, C % confidence, 2 × N
// reverse samples)" for certificate, or, as certificate_line does, its line
// for nothing to certify, for all nodes and for no memory.
std::string refined_line(const Certificate& certificate);

// Returns the line for a model that the refinement does not cover.
std::string refinement_not_offered_line();

// Returns value with one decimal, rounded down (up when up is true).
std::string one_decimal(double value, bool up);

// Returns confidence (in (0, 1)) as a percentage without trailing zeros: ten
// significant digits, more (up to 17) where ten would round it up to 100.
std::string confidence_text(double confidence);

// Returns the report of a certificate that not even its first round fit the
// memory limit of: "Memory Error!\n" followed by its certificate_line.
std::string certificate_memory_report(const Certificate& certificate);

// Returns the same report for the refined seeds: "Memory Error!\n"
// followed by refined_line.
std::string refined_memory_report(const Certificate& certificate);

}  // namespace corvane
