// Reading an ILDA file that is mapped into memory: as readIlda reads it, with
// the pages behind each section given back, so that memory stays that of one
// section however often and however far the file is read.
#ifndef POINTS2ILDA_MAPPED_READING_HPP
#define POINTS2ILDA_MAPPED_READING_HPP

#include "ilda/ildaReading.hpp"
#include "platform/fileMapping.hpp"

#include <cstdio>
#include <functional>

IldaReading readIldaMapped(FileMapping& mapping, IldaSink& sink);

// Reads the whole file from the stream's position: mapped where it can be,
// else from the stream.
IldaReading readIldaFile(std::FILE* file, IldaSink& sink);

// The same for a reading that startIldaFile began: from the file's start
// again where it can seek back, else from input, what was read ahead first.
IldaReading readIldaStarted(std::FILE* file, IldaInput& input, IldaSink& sink);

// The same, a file that is mapped read by readMapped rather than given to
// sink: in parts, say, on threads of their own. A file shortened while it
// was read is then the reading's error, as readIldaMapped says it.
IldaReading readIldaStarted(std::FILE* file, IldaInput& input, IldaSink& sink,
                            const std::function<IldaReading(FileMapping&)>& readMapped);

#endif
