#pragma once

// The OpenCV reference of the edge steps' matching: ORB descriptors of the
// current frame matched against the previous frame's by a BFMatcher, and
// the affine map of the matched points estimated by RANSAC.

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <vector>

// estimateAffine2D of the matched positions, current frame onto previous.
inline cv::Mat matched_affine(cv::BFMatcher& matcher, const cv::Mat& descriptors,
                              const std::vector<cv::KeyPoint>& points,
                              const cv::Mat& previousDescriptors,
                              const std::vector<cv::KeyPoint>& previousPoints) {
    std::vector<cv::DMatch> matches;
    matcher.match(descriptors, previousDescriptors, matches);
    std::vector<cv::Point2f> from, to;
    for (const cv::DMatch& m : matches) {
        from.push_back(points[m.queryIdx].pt);
        to.push_back(previousPoints[m.trainIdx].pt);
    }
    return cv::estimateAffine2D(from, to);
}
